#include "common/listen.h"

#include <stdio.h>

bool start_sockets()
{
    static const bool started = [] {
        WSADATA wsa;
        return WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
    }();
    return started;
}

SOCKET listen_on(int port, int backlog)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // SO_REUSEADDR would let a second program bind the port and take the
    // till's connections; a port whose old connections wait in TIME_WAIT is
    // bound again all the same, as only listeners conflict.
    BOOL yes = TRUE;
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, (const char *)&yes, sizeof yes);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = inet_addr("127.0.0.1");
    addr.sin_port = htons((u_short)port);
    if (bind(s, (sockaddr *)&addr, sizeof addr) != 0 || listen(s, backlog) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

SOCKET listen_loopback(int &port, int backlog)
{
    SOCKET s = start_sockets() ? listen_on(port, backlog) : INVALID_SOCKET;
    sockaddr_in addr = {};
    int size = sizeof addr;
    if (s != INVALID_SOCKET && getsockname(s, (sockaddr *)&addr, &size) == 0)
        port = ntohs(addr.sin_port);
    return s;
}

SOCKET open_service(const char *program, int port)
{
    if (!start_sockets()) {
        fprintf(stderr, "%s: Windows Sockets did not start\n", program);
        return INVALID_SOCKET;
    }
    SOCKET listener = listen_on(port, SOMAXCONN);
    if (listener == INVALID_SOCKET)
        fprintf(stderr, "%s: cannot listen on 127.0.0.1:%d (in use?)\n", program, port);
    return listener;
}
