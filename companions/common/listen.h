// The listening socket of a simulated service, and the loop that serves its
// clients.
#pragma once

#include <winsock2.h>

#include <vector>

// A socket listening on 127.0.0.1:port, which no other socket may bind
// while it is open, or INVALID_SOCKET.
SOCKET listen_on(int port, int backlog = 8);

// Starts Windows Sockets and listens on 127.0.0.1:port. On failure it says why
// on standard error, after the program's name, and returns INVALID_SOCKET.
SOCKET open_service(const char *program, int port);

// Accepts every connection on listener as a Client (any type with a SOCKET
// sock) and hands each client with bytes waiting to receive(client), which
// closes a client by setting its sock to INVALID_SOCKET. Waits at most wait_ms
// for activity (forever when negative) and calls keep_serving() before each
// wait; returns when it answers false.
template <class Client, class Receive, class KeepServing>
void serve_clients(SOCKET listener, int wait_ms, Receive receive, KeepServing keep_serving)
{
    std::vector<Client> clients;
    while (keep_serving()) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(listener, &readable);
        for (Client &c : clients)
            FD_SET(c.sock, &readable);
        timeval wait = {wait_ms / 1000, wait_ms % 1000 * 1000};
        if (select(0, &readable, nullptr, nullptr, wait_ms < 0 ? nullptr : &wait) <= 0)
            continue;
        if (FD_ISSET(listener, &readable)) {
            SOCKET s = accept(listener, nullptr, nullptr);
            if (s != INVALID_SOCKET && clients.size() < FD_SETSIZE - 1)
                clients.push_back(Client{s, {}});
            else if (s != INVALID_SOCKET)
                closesocket(s);
        }
        for (Client &c : clients)
            if (c.sock != INVALID_SOCKET && FD_ISSET(c.sock, &readable))
                receive(c);
        for (size_t i = clients.size(); i-- > 0;)
            if (clients[i].sock == INVALID_SOCKET)
                clients.erase(clients.begin() + i);
    }
}
