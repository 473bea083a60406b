#include "rig/full_listener.h"

#include <winsock2.h>
#include <windows.h>

#include <stdio.h>

#include <stdexcept>
#include <string>

#include "common/connect.h"
#include "common/listen.h"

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

FullListener::FullListener(int port) : port_(port)
{
    SOCKET s = listen_loopback(port, 0);
    if (s == INVALID_SOCKET)
        throw std::runtime_error("cannot listen on port " + std::to_string(port));
    listener_ = (uintptr_t)s;
    sockaddr_in addr = loopback_address(port);
    // The queue takes one or two connections; the first that hangs shows it full.
    for (int i = 0; i < 64 && !full_; ++i) {
        SOCKET c = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        fillers_.push_back((uintptr_t)c);
        full_ = connect_within(c, (const sockaddr *)&addr, sizeof addr, 300) == WSAETIMEDOUT;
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
