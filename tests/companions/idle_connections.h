// Many connections to a loopback port held open by the test, as another
// program that connects and then sends nothing (or part of a request) would.
#pragma once

#include <winsock2.h>

#include <string>
#include <vector>

class HeldConnections {
public:
    HeldConnections() = default;
    ~HeldConnections();
    HeldConnections(const HeldConnections &) = delete;
    HeldConnections &operator=(const HeldConnections &) = delete;

    // Connects `count` more to 127.0.0.1:port, each sending `bytes` (nothing
    // when empty); the number that connected.
    int open(int port, int count, const std::string &bytes = "");
    std::vector<SOCKET> &sockets() { return sockets_; }

private:
    std::vector<SOCKET> sockets_;
};

// What came back on s within wait_ms: the bytes, "" when nothing came, or
// "closed" when the peer closed or reset the connection.
std::string answer_within(SOCKET s, int wait_ms);
