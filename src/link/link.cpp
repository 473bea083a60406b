// All Windows Sockets calls of the library live here.
#include <winsock.h>
#include <string.h>

#include "link/link.h"

link_slot scale_link;
link_slot display_link;

static const char SERVICE_HOST[] = "127.0.0.1";

bool link_slot_valid(uintptr_t handle)
{
    return handle >= 1 && handle <= 65536;
}

static int map_socket_error(int error)
{
    if (error >= WSAENETDOWN && error <= WSAESHUTDOWN)  // 10050..10058
        return LINK_NET_ERROR;
    return LINK_ERROR;
}

bool winsock_startup()
{
    WSADATA data;
    if (WSAStartup(MAKEWORD(1, 1), &data) != 0)
        return false;
    if (LOBYTE(data.wVersion) != 1 || HIBYTE(data.wVersion) != 1) {
        WSACleanup();
        return false;
    }
    return true;
}

bool link_open(link_slot *slot, const char *host, int port)
{
    *slot = 0;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return false;

    struct sockaddr_in addr;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = inet_addr(host);
    addr.sin_port = htons((u_short)port);

    // A handle outside the slot's range could never be used, so it is
    // closed like a failed connection rather than left open.
    if (connect(s, (struct sockaddr *)&addr, sizeof addr) == SOCKET_ERROR ||
        !link_slot_valid(s)) {
        closesocket(s);
        return false;
    }
    *slot = (link_slot)s;
    return true;
}

void link_close(link_slot *slot)
{
    if (!link_slot_valid(*slot))
        return;
    closesocket((SOCKET)*slot);
    *slot = 0;
}

int link_send(link_slot *slot, const void *data, int length)
{
    if (!link_slot_valid(*slot))
        return LINK_NOT_CONNECTED;
    int sent = send((SOCKET)*slot, (const char *)data, length, 0);
    if (sent == SOCKET_ERROR)
        return map_socket_error(WSAGetLastError());
    return sent;
}

int link_receive(link_slot *slot, void *buffer, unsigned size)
{
    if (!link_slot_valid(*slot))
        return LINK_NOT_CONNECTED;
    SOCKET s = (SOCKET)*slot;

    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    struct timeval timeout = {LINK_RECEIVE_TIMEOUT_S, 0};
    int ready = select(0, &readable, NULL, NULL, &timeout);
    if (ready == SOCKET_ERROR)
        return map_socket_error(WSAGetLastError());
    if (ready == 0)
        return LINK_TIMEOUT;

    memset(buffer, 0, size);
    int received = recv(s, (char *)buffer, (int)size, 0);
    if (received == SOCKET_ERROR)
        return map_socket_error(WSAGetLastError());
    return received;
}

static int ensure_link(link_slot *slot, int port)
{
    if (link_slot_valid(*slot))
        return (int)*slot;
    if (!link_open(slot, SERVICE_HOST, port) || !link_slot_valid(*slot))
        return -1;
    return (int)*slot;
}

int ensure_scale_link()
{
    return ensure_link(&scale_link, SCALE_PORT);
}

int ensure_display_link()
{
    return ensure_link(&display_link, DISPLAY_PORT);
}
