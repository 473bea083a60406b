// The two service links: their slots, a bounded connect, bounded receives
// and the check before a request, through the platform table's socket
// entries.
#include <string.h>

#include <atomic>

#include "link/link.h"
#include "platform/platform.h"
#include "start/start.h"

link_slot scale_link;
link_slot display_link;

static const char SERVICE_HOST[] = "127.0.0.1";

bool link_slot_valid(uintptr_t handle)
{
    return handle != 0 && handle != LINK_NO_SOCKET;
}

static int map_socket_error(int error)
{
    if (error >= PLATFORM_SOCKET_NET_DOWN && error <= PLATFORM_SOCKET_SHUT_DOWN)
        return LINK_NET_ERROR;
    return LINK_ERROR;
}

static int last_link_error()
{
    return map_socket_error(platform.socket_last_error());
}

bool winsock_startup()
{
    return platform.sockets_start();
}

// A connect that became writable within the wait: the socket's own error
// says whether it was made, where a system reports a failed one as writable.
static bool connect_succeeded(uintptr_t s)
{
    return platform.socket_error(s) == 0;
}

// A connect that waits at most wait_ms and leaves the socket blocking again,
// as every other call of the link layer expects it.
static bool connect_within(uintptr_t s, const char *host, int port, unsigned wait_ms)
{
    if (!platform.socket_set_blocking(s, false))
        return false;
    bool connected = platform.socket_connect(s, host, port) == 0 ||
                     (platform.socket_last_error() == PLATFORM_SOCKET_WOULD_BLOCK &&
                      platform.socket_wait(s, true, wait_ms) == 1 && connect_succeeded(s));
    return platform.socket_set_blocking(s, true) && connected;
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
static void ask_no_syn_retransmissions(uintptr_t s)
{
    static std::atomic<bool> looked(false), unknown(false);
    static std::atomic<wsaioctl_fn> wsaioctl(nullptr);
    if (!looked.load()) {
        wsaioctl.store(platform.find_wsaioctl());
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
        int error = platform.socket_last_error();
        if (error == PLATFORM_SOCKET_NOT_SUPPORTED ||
            error == PLATFORM_SOCKET_INVALID_ARGUMENT)
            unknown.store(true);
    }
}

bool link_open(link_slot *slot, const char *host, int port)
{
    *slot = 0;
    uintptr_t s = platform.socket_open();
    if (s == PLATFORM_NO_SOCKET)
        return false;
    ask_no_syn_retransmissions(s);
    if (!connect_within(s, host, port, LINK_CONNECT_TIMEOUT_MS)) {
        platform.socket_close(s);
        return false;
    }
    *slot = (link_slot)s;
    return true;
}

void link_close(link_slot *slot)
{
    if (!link_slot_valid(*slot))
        return;
    platform.socket_close(*slot);
    *slot = 0;
}

int link_send(link_slot *slot, const void *data, int length)
{
    if (!link_slot_valid(*slot))
        return LINK_NOT_CONNECTED;
    int sent = platform.send(*slot, data, length);
    return sent < 0 ? last_link_error() : sent;
}

int link_receive(link_slot *slot, void *buffer, unsigned size)
{
    return link_receive_within(slot, buffer, size, LINK_RECEIVE_TIMEOUT_MS);
}

int link_receive_within(link_slot *slot, void *buffer, unsigned size, unsigned wait_ms)
{
    if (!link_slot_valid(*slot))
        return LINK_NOT_CONNECTED;
    link_slot s = *slot;
    int ready = platform.socket_wait(s, false, wait_ms);
    if (ready < 0)
        return last_link_error();
    if (ready == 0)
        return LINK_TIMEOUT;
    memset(buffer, 0, size);
    int received = platform.recv(s, buffer, (int)size);
    return received < 0 ? last_link_error() : received;
}

bool link_drain(link_slot *slot, void *buffer, unsigned size,
                void (*dump)(const char *bytes, int length))
{
    if (!link_slot_valid(*slot))
        return false;
    link_slot s = *slot;
    for (int i = 0; i < LINK_DRAIN_RECEIVES; ++i) {
        int ready = platform.socket_wait(s, false, 0);
        if (ready == 0)
            return true;
        if (ready < 0)
            return false;
        int received = platform.recv(s, buffer, (int)size);
        if (received <= 0)
            return false;
        if (dump)
            dump((const char *)buffer, received);
    }
    // Still more waiting: the exchange passes over stale frames by command.
    return true;
}

int link_exchange(link_slot *slot, const void *data, int length, int reply_wanted,
                  void *buffer, unsigned size, unsigned wait_ms)
{
    int sent = link_send(slot, data, length);
    if (sent <= 0)
        return sent;
    if (reply_wanted != 1)
        return 0;
    return link_receive_within(slot, buffer, size, wait_ms);
}

static int ensure_link(link_slot *slot, int port)
{
    if (link_slot_valid(*slot))
        return 1;
    if (!link_open(slot, SERVICE_HOST, port) || !link_slot_valid(*slot))
        return -1;
    return 1;
}

// The operations first wait for the start-up, which opens both links: until
// it has ended the slots are its own.
int ensure_scale_link()
{
    return library_started() ? ensure_link(&scale_link, SCALE_PORT) : -1;
}

int ensure_display_link()
{
    return library_started() ? ensure_link(&display_link, DISPLAY_PORT) : -1;
}

void open_service_links()
{
    ensure_link(&scale_link, SCALE_PORT);
    ensure_link(&display_link, DISPLAY_PORT);
}
