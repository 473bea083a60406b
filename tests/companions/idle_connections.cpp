/*
 * Opens loopback connections and keeps them until their holder is destroyed, and reads one chunk
 * of an answer under a time limit.
 */
#include "idle_connections.h"

#include "common/connect.h"
#include "rig/socket_watch.h"

HeldConnections::~HeldConnections()
{
    for (SOCKET s : sockets_)
        closesocket(s);
}

int HeldConnections::open(int port, int count, const std::string &bytes)
{
    int opened = 0;
    for (int i = 0; i < count; ++i) {
        SOCKET s = connect_loopback(port);
        if (s == INVALID_SOCKET)
            continue;
        if (!bytes.empty())
            send(s, bytes.data(), (int)bytes.size(), 0);
        sockets_.push_back(s);
        ++opened;
    }
    return opened;
}

std::string answer_within(SOCKET s, int wait_ms)
{
    if (!wait_readable(s, wait_ms))
        return "";
    // One recv takes at most 512 bytes, so a longer answer needs further calls.
    char bytes[512];
    int n = recv(s, bytes, sizeof bytes, 0);
    return n <= 0 ? "closed" : std::string(bytes, n);
}
