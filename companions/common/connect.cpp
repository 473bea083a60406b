/*
 * Bounds how long a TCP connect may take by switching the socket to non-blocking and letting
 * select wait for the outcome. connect_loopback goes through connect_within, which goes through
 * wait_socket, and then restores blocking mode. The caller owns the socket it gets back.
 */
#include "common/connect.h"

int wait_socket(SOCKET s, bool for_write, int ms, bool *failed)
{
    fd_set set, failures;
    FD_ZERO(&set);
    FD_SET(s, &set);
    // Winsock reports a refused non-blocking connect in the exception set, not the write set, so
    // without this a refusal would look like a time-out.
    FD_ZERO(&failures);
    FD_SET(s, &failures);
    // Splits ms into seconds and microseconds: 1500 becomes 1 and 500000.
    timeval wait = {ms / 1000, ms % 1000 * 1000};
    int n = select(0, for_write ? nullptr : &set, for_write ? &set : nullptr, &failures, &wait);
    if (failed)
        *failed = n > 0 && FD_ISSET(s, &failures);
    return n;
}

int connect_within(SOCKET s, const sockaddr *addr, int addr_size, int wait_ms)
{
    u_long nonblocking = 1;
    if (ioctlsocket(s, FIONBIO, &nonblocking) != 0)
        return WSAGetLastError();
    if (connect(s, addr, addr_size) == 0)
        return 0;
    int error = WSAGetLastError();
    if (error != WSAEWOULDBLOCK)
        return error;
    bool failed = false;
    int n = wait_socket(s, true, wait_ms, &failed);
    if (n == 0)
        return WSAETIMEDOUT;
    if (n < 0)
        return WSAGetLastError();
    // SO_ERROR overwrites the WSAEWOULDBLOCK still held in error.
    int size = sizeof error;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, (char *)&error, &size) != 0)
        return WSAGetLastError();
    if (error == 0 && failed)
        return WSAENOTCONN;  // failed, but the system kept no reason
    return error;
}

sockaddr_in loopback_address(int port)
{
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = inet_addr("127.0.0.1");
    addr.sin_port = htons((u_short)port);
    return addr;
}

SOCKET connect_loopback(int port, int wait_ms)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return s;
    sockaddr_in addr = loopback_address(port);
    u_long blocking = 0;
    if (connect_within(s, (const sockaddr *)&addr, sizeof addr, wait_ms) != 0 ||
        ioctlsocket(s, FIONBIO, &blocking) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}
