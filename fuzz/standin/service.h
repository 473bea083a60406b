// The stand-in for the two service links, driven by a fuzz input: the bytes
// the service sends and the failures it causes, and a record of every
// request the library sent.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The script is a sequence of events, each a 16-bit little-endian word:
//   below 0xFF00   that many bytes follow, sent by the service; receives
//                  take them in order, at most the receive's size at a time
//   0xFF00 + k     k % 8: 0 the service closes (a receive gives 0),
//                  1..4 a receive fails with -1..-4, 5 the next send fails,
//                  6 the next open fails, 7 nothing (a blocking send
//                  moves all its bytes or fails: it never reports fewer)
// With the script used up every receive times out.
enum : unsigned { EVENT_CODE = 0xFF00 };
enum {
    EV_CLOSED = 0,
    EV_SEND_FAILS = 5,
    EV_OPEN_FAILS = 6,
};

enum { MAX_RECORDED = 32, RECORDED_SIZE = 512 };

struct sent_request {
    int link;  // 0 scale, 1 display
    int length;
    unsigned char bytes[RECORDED_SIZE];
};

struct service_record {
    int sends;       // every link_send, failed or not (at most MAX_RECORDED kept)
    int delivered;   // sends that reported their bytes sent
    sent_request requests[MAX_RECORDED];
    int opens;
    int receives;
    int last_receive;  // what the latest receive returned; NO_RECEIVE before the first
};
enum { NO_RECEIVE = -100 };

extern service_record service;

// Starts a script over data (not copied: it must outlive the call) and
// closes both links, so each input begins from the load's state.
void service_start(const uint8_t *data, size_t size);
