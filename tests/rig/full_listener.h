// A service that has restarted but does not accept: it listens on a fixed
// loopback port with the smallest backlog and never accepts, and its listen
// queue is filled, so that a further connect gets no answer at all and waits
// out the system's SYN retries unless the caller bounds it.
#pragma once

#include <stdint.h>

#include <vector>

class FullListener {
public:
    explicit FullListener(int port);
    ~FullListener();
    FullListener(const FullListener &) = delete;
    FullListener &operator=(const FullListener &) = delete;

    // true once a connect to the port was seen to hang.
    bool full() const { return full_; }
    // A connect of someone else's hangs at the full queue now (seen in the
    // system's TCP table: one more waits for its SYN's answer than the
    // fillers that made the queue full).
    bool wait_connect_pending(int timeout_ms = 5000) const;

private:
    uintptr_t listener_ = ~(uintptr_t)0;
    std::vector<uintptr_t> fillers_;
    bool full_ = false;
    int port_;
    int pending_at_start_ = 0;
};
