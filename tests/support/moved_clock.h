// A clock that the test moves. For the life of a MovedClock the library's
// tick count, its sleeps and its timed waits go through it: time stands
// still until the test moves it, or until a sleep or a wait moves it where
// the test lets them. A wait still waits on its real socket, event or
// handle, in short real slices, so whatever really happens ends it as it
// would; only its time-out follows the moved clock. So a test says "at
// 119 999 ms the call still waits, at 120 000 it ends" in moments of the
// library's own time, however loaded the machine is.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "support/platform_saved.h"

class MovedClock {
public:
    // The tick count starts at `start`; the table's entries are replaced now
    // and put back when the clock goes.
    explicit MovedClock(unsigned long start = 1000000);
    ~MovedClock();
    MovedClock(const MovedClock &) = delete;
    MovedClock &operator=(const MovedClock &) = delete;

    unsigned long now() const;
    // Forward only; every wait and sleep whose end has come then ends.
    void move_to(unsigned long at);
    void move(unsigned long ms) { move_to(now() + ms); }

    // A sleep moves the clock by its own length and returns at once.
    void let_sleeps_move_it(bool on = true);
    // A wait that finds nothing ready moves the clock to its own end.
    void let_waits_move_it(bool on = true);

    // Waits, in real time (timeout_ms at most), until n threads wait on the
    // clock: each in a sleep, or in a wait that looked at its real object
    // after this call began, found nothing ready, and whose end has not come.
    // The moment to move the clock: nothing that happened before is still
    // on its way into the library.
    bool wait_waiting(int n = 1, int timeout_ms = 20000) const;

    // What the library did on this clock.
    int sleeps() const;
    unsigned long slept_ms() const;
    int woken() const;      // waits ended by their real object
    int timed_out() const;  // waits ended by the clock

private:
    platform_saved saved_;
};

// A call of the library on a thread of its own, so that the test can move
// the clock while the call waits.
class CallOnThread {
public:
    explicit CallOnThread(std::function<int()> call);
    ~CallOnThread();
    CallOnThread(const CallOnThread &) = delete;
    CallOnThread &operator=(const CallOnThread &) = delete;

    bool ended() const { return ended_; }
    // Waits in real time for the call to return. A call through 120 000 ms
    // of the clock in 1 ms slices took 55 s on two loaded CPUs; a passing
    // case goes on as soon as it returns.
    bool wait_end(int timeout_ms = CALL_END_MS) const;
    static const int CALL_END_MS = 180000;
    int result() const { return result_; }
    // The clock's time when the call returned.
    unsigned long ended_at() const { return ended_at_; }

private:
    std::atomic<bool> ended_{false};
    std::atomic<int> result_{0};
    std::atomic<unsigned long> ended_at_{0};
    std::thread thread_;
};
