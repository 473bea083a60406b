/*
 * Waiting and non-blocking I/O for sockets, built on Winsock events. A SocketWatch ties many
 * sockets to one event and keeps a second for wake(); wait() returns on either or on its time
 * bound, without saying which, so the caller polls its sockets afterwards.
 */
#include "rig/socket_watch.h"

#include <winsock2.h>
#include <windows.h>

static const long NEWS = FD_ACCEPT | FD_READ | FD_CLOSE;

SocketWatch::SocketWatch()
    : sockets_(WSACreateEvent()), woken_(CreateEvent(nullptr, FALSE, FALSE, nullptr))
{
}

SocketWatch::~SocketWatch()
{
    WSACloseEvent((WSAEVENT)sockets_);
    CloseHandle((HANDLE)woken_);
}

void SocketWatch::watch(uintptr_t s) { WSAEventSelect((SOCKET)s, (WSAEVENT)sockets_, NEWS); }

void SocketWatch::wait()
{
    HANDLE either[2] = {(HANDLE)woken_, (HANDLE)sockets_};
    WaitForMultipleObjects(2, either, FALSE, ROUND_MS);
    // Before the caller asks its sockets: news that comes after it sets the
    // event again, none is missed.
    WSAResetEvent((WSAEVENT)sockets_);
}

void SocketWatch::wake() { SetEvent((HANDLE)woken_); }

bool has_news(uintptr_t s)
{
    char byte;
    // Peeking leaves the byte for the real read. An orderly close gives 0, which counts as news
    // too.
    return recv((SOCKET)s, &byte, 1, MSG_PEEK) >= 0 || WSAGetLastError() != WSAEWOULDBLOCK;
}

void send_all(uintptr_t s, const std::string &bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        int n = send((SOCKET)s, bytes.data() + sent, (int)(bytes.size() - sent), 0);
        if (n > 0)
            sent += n;
        else if (WSAGetLastError() == WSAEWOULDBLOCK)
            Sleep(1);
        else
            return;
    }
}

bool wait_readable(uintptr_t s, int wait_ms)
{
    WSAEVENT told = WSACreateEvent();
    if (told == WSA_INVALID_EVENT)
        return false;
    bool ready = WSAEventSelect((SOCKET)s, told, FD_READ | FD_CLOSE) == 0 &&
                 WaitForSingleObject(told, (DWORD)wait_ms) == WAIT_OBJECT_0;
    // The event selection must be cancelled first: while it is active, the socket cannot be made
    // blocking again.
    WSAEventSelect((SOCKET)s, nullptr, 0);
    u_long blocking = 0;
    ioctlsocket((SOCKET)s, FIONBIO, &blocking);
    WSACloseEvent(told);
    return ready;
}
