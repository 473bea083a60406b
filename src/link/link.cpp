// All Windows Sockets calls of the library live here.
#include <winsock.h>
#include <string.h>

#include <atomic>

#include "link/link.h"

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

// Waits up to wait_ms for s to be readable (for_write: writable, or failed).
// 1 ready, 0 not within the time, SOCKET_ERROR.
static int wait_ready(SOCKET s, unsigned wait_ms, bool for_write)
{
    fd_set ready, failed;
    FD_ZERO(&ready);
    FD_SET(s, &ready);
    FD_ZERO(&failed);
    FD_SET(s, &failed);
    struct timeval timeout = {(long)(wait_ms / 1000), (long)(wait_ms % 1000) * 1000};
    if (!for_write)
        return select(0, &ready, NULL, NULL, &timeout);
    int n = select(0, NULL, &ready, &failed, &timeout);
    if (n > 0)
        return FD_ISSET(s, &ready) && !FD_ISSET(s, &failed) ? 1 : SOCKET_ERROR;
    return n;
}

static bool set_non_blocking(SOCKET s, bool on)
{
    u_long mode = on ? 1 : 0;
    return ioctlsocket(s, FIONBIO, &mode) == 0;
}

// A connect that became writable within the wait: the socket's own error
// says whether it was made, where a system reports a failed one as writable.
static bool connect_succeeded(SOCKET s)
{
    int error = 0, size = sizeof error;
    return getsockopt(s, SOL_SOCKET, SO_ERROR, (char *)&error, &size) == 0 && error == 0;
}

// A connect that waits at most wait_ms and leaves the socket blocking again,
// as every other call of the link layer expects it.
static bool connect_within(SOCKET s, const struct sockaddr_in &addr, unsigned wait_ms)
{
    if (!set_non_blocking(s, true))
        return false;
    bool connected = connect(s, (const struct sockaddr *)&addr, sizeof addr) == 0 ||
                     (WSAGetLastError() == WSAEWOULDBLOCK &&
                      wait_ready(s, wait_ms, true) == 1 && connect_succeeded(s));
    return set_non_blocking(s, false) && connected;
}

// SIO_TCP_INITIAL_RTO and its parameters as Windows' mstcpip.h gives them,
// which the Windows Sockets 1.1 headers lack: Rtt TCP_INITIAL_RTO_DEFAULT_RTT,
// MaxSynRetransmissions TCP_INITIAL_RTO_NO_SYN_RETRANSMISSIONS.
struct initial_rto_parameters {
    unsigned short rtt;
    unsigned char max_syn_retransmissions;
};

// Windows answers a connect to a loopback port without a listener only after
// retransmitting the SYN for about 2 s (Wine refuses at once): a till without
// a display service would pay that on every display call. Asked of every
// socket before its connect. A system that does not know the option says so
// (and Wine's answer is a call into its server): it is not asked again.
static void ask_no_syn_retransmissions(SOCKET s)
{
    static std::atomic<bool> looked(false), unknown(false);
    static std::atomic<wsaioctl_fn> wsaioctl(nullptr);
    if (!looked.load()) {
        wsaioctl.store(find_wsaioctl());
        looked.store(true);
    }
    wsaioctl_fn ioctl = wsaioctl.load();
    if (!ioctl || unknown.load())
        return;
    initial_rto_parameters p;
    memset(&p, 0, sizeof p);  // the padding too: the bytes go to the system
    p.rtt = LINK_INITIAL_RTO_DEFAULT_RTT;
    p.max_syn_retransmissions = LINK_INITIAL_RTO_NO_SYN_RETRANSMISSIONS;
    unsigned long returned = 0;
    if (ioctl(s, LINK_SIO_TCP_INITIAL_RTO, &p, sizeof p, NULL, 0, &returned, NULL, NULL) !=
        0) {
        int error = WSAGetLastError();
        if (error == WSAEOPNOTSUPP || error == WSAEINVAL)
            unknown.store(true);
    }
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

    ask_no_syn_retransmissions(s);
    if (!connect_within(s, addr, LINK_CONNECT_TIMEOUT_MS)) {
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
    return link_receive_within(slot, buffer, size, LINK_RECEIVE_TIMEOUT_MS);
}

int link_receive_within(link_slot *slot, void *buffer, unsigned size, unsigned wait_ms)
{
    if (!link_slot_valid(*slot))
        return LINK_NOT_CONNECTED;
    SOCKET s = (SOCKET)*slot;

    int ready = wait_ready(s, wait_ms, false);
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

bool link_drain(link_slot *slot, void *buffer, unsigned size,
                void (*dump)(const char *bytes, int length))
{
    if (!link_slot_valid(*slot))
        return false;
    SOCKET s = (SOCKET)*slot;
    for (int i = 0; i < LINK_DRAIN_RECEIVES; ++i) {
        int ready = wait_ready(s, 0, false);
        if (ready == 0)
            return true;
        if (ready == SOCKET_ERROR)
            return false;
        int received = recv(s, (char *)buffer, (int)size, 0);
        if (received <= 0)
            return false;
        if (dump)
            dump((const char *)buffer, received);
    }
    // Still more waiting: the exchange passes over stale frames by command.
    return true;
}
