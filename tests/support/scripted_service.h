// A service behind the platform table's socket entries, driven by a script
// (a fuzz input): the bytes the service sends and the failures it causes,
// and a record of every request the library sent. Its clock is the table's
// clock: nothing takes time but the waits.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The script is a sequence of events, each a 16-bit little-endian word:
//   below 0xFF00   that many bytes follow, sent by the service; receives
//                  take them in order, at most the receive's size at a time
//   0xFF00 + k     k % 8: 0 the service closes (a receive gives 0),
//                  1 the wait for a receive fails, 2 the receive fails
//                  with a network error, 3 it times out, 4 it fails with
//                  another error, 5 the next send fails,
//                  6 the next open fails, 7 the event after it happened
//                  before the next request went out: a chunk that already
//                  waits, or a close or an error that the check before the
//                  send meets (a receive passes the 7 over)
// The rest of a chunk that a receive left also waits. With the script used
// up every receive times out. A receive that times out moves the clock on
// by its wait, and so does every other wait of the table.
enum : unsigned { EVENT_CODE = 0xFF00 };
enum {
    EV_CLOSED = 0,
    EV_SEND_FAILS = 5,
    EV_OPEN_FAILS = 6,
    EV_ALREADY = 7,
};

enum { MAX_RECORDED = 32, RECORDED_SIZE = 512 };

struct sent_request {
    int link;  // 0 scale, 1 display
    int length;
    unsigned char bytes[RECORDED_SIZE];
};

struct service_record {
    int sends;      // every send, failed or not (at most MAX_RECORDED kept)
    int delivered;  // sends that reported their bytes sent
    sent_request requests[MAX_RECORDED];
    int opens;
    int receives;      // waits for a reply (a wait of 0 ms is the check before a send)
    int last_receive;  // what the link makes of the latest one; NO_RECEIVE before the first
};
enum { NO_RECEIVE = -100 };

extern service_record service;

// The tick count that the table's clock gives, in milliseconds;
// CLOCK_START when a script starts.
extern unsigned long service_clock_ms;
enum : unsigned long { CLOCK_START = 1000 };

// Starts a script over data (not copied: it must outlive the call) and
// closes both links, so each input begins from the load's state.
void service_start(const uint8_t *data, size_t size);

// Puts the service's socket entries, and the clock, into the table.
void use_scripted_service();
