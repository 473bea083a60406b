#include "rig/full_listener.h"

#include <winsock2.h>
#include <windows.h>

#include <stdexcept>
#include <string>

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

FullListener::FullListener(int port)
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
}

FullListener::~FullListener()
{
    for (uintptr_t c : fillers_)
        closesocket((SOCKET)c);
    closesocket((SOCKET)listener_);
}
