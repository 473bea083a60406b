// The listening socket of a simulated service, and the loop that serves its
// clients.
#pragma once

#include <winsock2.h>

#include <vector>

// Starts Windows Sockets 2.2 for this program's own sockets (once; later
// calls only say whether it started).
bool start_sockets();

// A socket listening on 127.0.0.1:port (0: a free port), which no other
// socket may bind while it is open, or INVALID_SOCKET.
SOCKET listen_on(int port, int backlog = 8);

// Starts Windows Sockets and listens on 127.0.0.1:port, on a free port when
// port is 0, and sets port to the one bound; INVALID_SOCKET (port as it
// was) when it cannot. The listener of the virtual devices and the tests'
// fake services.
SOCKET listen_loopback(int &port, int backlog = 8);

// Starts Windows Sockets and listens on 127.0.0.1:port, with the longest
// queue of waiting connections the system allows: a burst of clients (a
// station whose programs all start at once, many idle connections) waits in
// it instead of having its connects refused and retried after seconds. On
// failure it says why on standard error, after the program's name, and
// returns INVALID_SOCKET.
SOCKET open_service(const char *program, int port);

// A service keeps this many clients at most: one select() set holds them
// and the listener.
const size_t MOST_CLIENTS = FD_SETSIZE - 1;

// Accepts every connection on listener as a Client (any type with a SOCKET
// sock) and hands each client with bytes waiting to receive(client), which
// closes a client by setting its sock to INVALID_SOCKET. Waits at most wait_ms
// for activity (forever when negative) and calls keep_serving() before each
// wait; returns when it answers false.
//
// A connection is served or closed, never taken in and left unread: when
// MOST_CLIENTS are open, the one that has sent nothing for the longest is
// closed to make room (a till that connects again leaves its old connection
// idle, and a till whose connection was closed connects again).
template <class Client, class Receive, class KeepServing>
void serve_clients(SOCKET listener, int wait_ms, Receive receive, KeepServing keep_serving)
{
    std::vector<Client> clients;
    std::vector<DWORD> heard;  // when each client last sent something
    while (keep_serving()) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(listener, &readable);
        for (Client &c : clients)
            FD_SET(c.sock, &readable);
        timeval wait = {wait_ms / 1000, wait_ms % 1000 * 1000};
        if (select(0, &readable, nullptr, nullptr, wait_ms < 0 ? nullptr : &wait) <= 0)
            continue;
        DWORD now = GetTickCount();
        for (size_t i = 0; i < clients.size(); ++i)
            if (FD_ISSET(clients[i].sock, &readable)) {
                heard[i] = now;
                receive(clients[i]);
            }
        for (size_t i = clients.size(); i-- > 0;)
            if (clients[i].sock == INVALID_SOCKET) {
                clients.erase(clients.begin() + i);
                heard.erase(heard.begin() + i);
            }
        if (!FD_ISSET(listener, &readable))
            continue;
        SOCKET s = accept(listener, nullptr, nullptr);
        if (s == INVALID_SOCKET) {
            Sleep(100);  // out of sockets or memory: no spin while it lasts
            continue;
        }
        if (clients.size() == MOST_CLIENTS) {
            size_t quietest = 0;
            for (size_t i = 1; i < clients.size(); ++i)
                if (now - heard[i] > now - heard[quietest])
                    quietest = i;
            closesocket(clients[quietest].sock);
            clients.erase(clients.begin() + quietest);
            heard.erase(heard.begin() + quietest);
        }
        clients.push_back(Client{s, {}});
        heard.push_back(now);
    }
}
