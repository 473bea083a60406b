// Service links: the two persistent TCP connections to the local services,
// and the drain of the calling thread's message queue.
//
// The link layer never retries, reconnects or closes a link after an error
// by itself: it reports, and the calling operation decides.
#pragma once

#include <stdint.h>

// Holds the socket of one link. Only 1..65536 counts as connected.
typedef uint32_t link_slot;

extern link_slot scale_link;    // 127.0.0.1:3002
extern link_slot display_link;  // 127.0.0.1:3005

enum {
    SCALE_PORT = 3002,
    DISPLAY_PORT = 3005,
    LINK_RECEIVE_TIMEOUT_MS = 10000,
    // A loopback connect to a healthy service takes well under a millisecond;
    // one that is not accepted (a full listen queue, a hung service) would
    // otherwise wait out the system's SYN retries, over two minutes.
    LINK_CONNECT_TIMEOUT_MS = 2000,
    // Receives at most that one check before a send makes of stale bytes.
    LINK_DRAIN_RECEIVES = 16,
    // The scale and display clients send one request at most this often,
    // reconnecting in between, before they give up.
    LINK_SEND_ATTEMPTS = 3,
};

// Link results: 0 or more is a byte count (0: closed by the service, or
// nothing awaited); the failures are negative.
enum {
    LINK_NOT_CONNECTED = -1,
    LINK_NET_ERROR = -2,  // WSAENETDOWN .. WSAESHUTDOWN (10050..10058)
    LINK_TIMEOUT = -3,    // nothing readable within 10 s
    LINK_ERROR = -4,      // any other Windows Sockets error
};

// Judges a slot, or a socket handle before it is stored in one: the handle is
// taken whole (64 bits on x64), so one with only its upper bits set is refused.
bool link_slot_valid(uintptr_t handle);

bool winsock_startup();
bool link_open(link_slot *slot, const char *host, int port);
void link_close(link_slot *slot);
int link_send(link_slot *slot, const void *data, int length);
int link_receive(link_slot *slot, void *buffer, unsigned size);  // waits 10 s
int link_receive_within(link_slot *slot, void *buffer, unsigned size, unsigned wait_ms);
int link_exchange(link_slot *slot, const void *data, int length, int reply_wanted,
                  void *buffer, unsigned size);

// The handle of the link, opened first when its slot is empty; -1 when it
// cannot be opened. A connected slot is returned without any network test.
int ensure_scale_link();
int ensure_display_link();
// The start-up's connects: both links opened, whether they connect or not.
void open_service_links();

// The check before a request goes out on a connected link: whatever already
// waits on it (nothing sent before the request can be its reply) is received
// into buffer and handed to dump, when given, a receive at a time, and
// discarded. false: the service has closed or reset the link (a receive
// gave 0 or an error) or the slot is empty; the caller reopens it.
bool link_drain(link_slot *slot, void *buffer, unsigned size,
                void (*dump)(const char *bytes, int length));

// Dispatches every message waiting in the calling thread's queue.
void pump_messages();

// Waits at most ms for a message in the calling thread's queue or for the
// handle (a change notification; nullptr: messages only) to be signalled,
// and says which came first. Nothing is removed from the queue.
enum wake_reason { WAKE_TIMEOUT, WAKE_HANDLE, WAKE_MESSAGE };
wake_reason wait_message_or(void *handle, unsigned ms);
