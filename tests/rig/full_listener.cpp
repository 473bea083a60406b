#include "rig/full_listener.h"

#include <winsock2.h>
#include <windows.h>

#include <stdio.h>

#include <stdexcept>
#include <string>

// Connects to `port` that wait for the answer to their SYN, from the
// system's TCP table (the Linux one, which Wine's sockets are made of).
static int connects_pending(int port)
{
    FILE *f = fopen("Z:\\proc\\net\\tcp", "r");
    if (!f)
        throw std::runtime_error("the TCP table Z:\\proc\\net\\tcp cannot be read");
    int pending = 0;
    char line[512];
    while (fgets(line, sizeof line, f)) {
        unsigned local_ip, local_port, remote_ip, remote_port, state;
        if (sscanf(line, " %*u: %x:%x %x:%x %x", &local_ip, &local_port, &remote_ip,
                   &remote_port, &state) == 5 &&
            remote_port == (unsigned)port && state == 2)  // 2: TCP_SYN_SENT
            ++pending;
    }
    fclose(f);
    return pending;
}

// A non-blocking connect; true when it completed within wait_ms.
static bool connects_within(SOCKET s, const sockaddr_in &addr, int wait_ms)
{
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
    if (connect(s, (const sockaddr *)&addr, sizeof addr) == 0)
        return true;
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(s, &writable);
    timeval t = {wait_ms / 1000, (wait_ms % 1000) * 1000};
    return select(0, nullptr, &writable, nullptr, &t) == 1;
}

FullListener::FullListener(int port) : port_(port)
{
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    BOOL yes = TRUE;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, (const char *)&yes, sizeof yes);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = inet_addr("127.0.0.1");
    addr.sin_port = htons((u_short)port);
    if (bind(s, (sockaddr *)&addr, sizeof addr) != 0 || listen(s, 0) != 0) {
        closesocket(s);
        throw std::runtime_error("cannot listen on port " + std::to_string(port));
    }
    listener_ = (uintptr_t)s;
    // The queue takes one or two connections; the first that hangs shows it full.
    for (int i = 0; i < 64 && !full_; ++i) {
        SOCKET c = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        fillers_.push_back((uintptr_t)c);
        full_ = !connects_within(c, addr, 300);
    }
    pending_at_start_ = connects_pending(port);
}

bool FullListener::wait_connect_pending(int timeout_ms) const
{
    DWORD start = GetTickCount();
    while (connects_pending(port_) <= pending_at_start_) {
        if ((int)(GetTickCount() - start) > timeout_ms)
            return false;
        Sleep(1);
    }
    return true;
}

FullListener::~FullListener()
{
    for (uintptr_t c : fillers_)
        closesocket((SOCKET)c);
    closesocket((SOCKET)listener_);
}
