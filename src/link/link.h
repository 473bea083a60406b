// Service links: the two persistent TCP connections to the local services.
//
// The link layer never retries, reconnects or closes a link after an error
// by itself: it reports, and the calling operation decides.
#pragma once

#include <stdint.h>

// Holds the socket of one link, whole (a SOCKET is 64 bits on x64): 0 means
// not connected, and so does the value of an invalid socket.
typedef uintptr_t link_slot;
static const link_slot LINK_NO_SOCKET = ~(link_slot)0;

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

// Judges a slot, or a socket handle before it is stored in one: any handle
// but 0 and the invalid socket.
bool link_slot_valid(uintptr_t handle);

bool winsock_startup();
bool link_open(link_slot *slot, const char *host, int port);
void link_close(link_slot *slot);
int link_send(link_slot *slot, const void *data, int length);
int link_receive(link_slot *slot, void *buffer, unsigned size);  // waits 10 s
int link_receive_within(link_slot *slot, void *buffer, unsigned size, unsigned wait_ms);
// A send, and when reply_wanted is 1 a receive that waits at most wait_ms.
int link_exchange(link_slot *slot, const void *data, int length, int reply_wanted,
                  void *buffer, unsigned size, unsigned wait_ms = LINK_RECEIVE_TIMEOUT_MS);

// 1 when the link is open, opened first when its slot is empty; -1 when it
// cannot be opened. A connected slot counts without any network test.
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

// The option asked of every socket before its connect (see link.cpp).
enum : unsigned long { LINK_SIO_TCP_INITIAL_RTO = 0x98000011 };  // _WSAIOW(IOC_VENDOR, 17)
enum {
    LINK_INITIAL_RTO_DEFAULT_RTT = 0,
    LINK_INITIAL_RTO_NO_SYN_RETRANSMISSIONS = 0xFE,  // (UCHAR)-2
};
