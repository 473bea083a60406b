// The baselines' own socket calls: what a client without the library does
// for the same bytes. Shared by the pairs and the profile, so that both time
// the same baseline.
#pragma once

#include <winsock.h>
#include <windows.h>

#include <string.h>

// The ask that a client on Windows makes before a loopback connect, so that
// a port without a listener is refused at once (SIO_TCP_INITIAL_RTO, Rtt 0,
// MaxSynRetransmissions (UCHAR)-2), with WSAIoctl of ws2_32 as the library
// finds it. A system that does not know the option refuses it and is not
// asked again; returns whether to ask before the next connect.
typedef int(__stdcall *wsaioctl_fn)(SOCKET, DWORD, void *, DWORD, void *, DWORD, DWORD *, void *,
                                    void *);

static inline bool raw_ask_no_syn_retransmissions(SOCKET s)
{
    static wsaioctl_fn ioctl = (wsaioctl_fn)(void *)GetProcAddress(
        GetModuleHandleA("ws2_32.dll"), "WSAIoctl");
    if (!ioctl)
        return false;
    unsigned char parameters[4] = {0, 0, 0xFE, 0};
    DWORD returned = 0;
    if (ioctl(s, 0x98000011, parameters, sizeof parameters, NULL, 0, &returned, NULL, NULL) == 0)
        return true;
    int error = WSAGetLastError();
    return error != WSAEOPNOTSUPP && error != WSAEINVAL;
}

// A blocking connect to 127.0.0.1:port. With `ask`, as the library makes
// it: the ask first while *ask holds, which is cleared once the system has
// refused it.
static inline SOCKET raw_connect(int port, bool *ask = nullptr)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return s;
    if (ask && *ask)
        *ask = raw_ask_no_syn_retransmissions(s);
    sockaddr_in addr;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = inet_addr("127.0.0.1");
    addr.sin_port = htons((u_short)port);
    if (connect(s, (sockaddr *)&addr, sizeof addr) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

// The check a safe client makes before every send: a zero-time select for
// readability, which must find nothing waiting (stale bytes, or a link the
// service closed, would show there).
static inline bool nothing_waiting(SOCKET s)
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    struct timeval now = {0, 0};
    return select(0, &readable, nullptr, nullptr, &now) == 0;
}

// What one raw round trip did; sent, ready and received as the calls
// returned them (ready 1 when not waited for, received -1 when not tried).
struct RawTrip {
    bool was_waiting;  // the check found bytes: nothing was sent
    int sent, ready, received;
};

// [the readiness check,] send, [select for readability (10 s, as the link
// layer waits),] recv into reply.
static inline RawTrip raw_round_trip(SOCKET s, const char *request, int request_length,
                                     bool check_first, bool wait_readable, char *reply,
                                     int reply_size)
{
    RawTrip t = {false, 0, 1, -1};
    if (check_first && !nothing_waiting(s)) {
        t.was_waiting = true;
        return t;
    }
    t.sent = send(s, request, request_length, 0);
    if (wait_readable) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(s, &readable);
        struct timeval timeout = {10, 0};
        t.ready = select(0, &readable, nullptr, nullptr, &timeout);
    }
    if (t.ready == 1)
        t.received = recv(s, reply, reply_size, 0);
    return t;
}
