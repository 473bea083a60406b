#include <windows.h>

#include "support/moved_clock.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/platform.h"

namespace {

// How long a wait looks at its real object before it looks at the clock
// again: a move of the clock reaches a waiting thread within about this.
const unsigned SLICE_MS = 1;

struct Waiter {
    unsigned long begun;
    unsigned ms;
    bool sleeping;
    unsigned quiet_in;  // the epoch of its last look that found nothing ready
};

// One clock at a time: the table's entries are plain functions. Static, so
// that a thread still in a wait when a failed test moves on still finds it.
struct Clock {
    std::mutex m;
    std::condition_variable changed;
    tarn_platform real;
    unsigned long now = 0;
    bool sleeps_move = false, waits_move = false;
    unsigned epoch = 0;
    std::vector<Waiter *> waiters;
    int sleeps = 0, woken = 0, timed_out = 0;
    unsigned long slept = 0;
};
Clock moved;

bool due(const Waiter &w)
{
    return moved.now - w.begun >= w.ms;
}

void leave(Waiter *w)
{
    moved.waiters.erase(std::find(moved.waiters.begin(), moved.waiters.end(), w));
    moved.changed.notify_all();
}

unsigned long moved_tick_count()
{
    std::lock_guard<std::mutex> g(moved.m);
    return moved.now;
}

void moved_sleep(unsigned ms)
{
    std::unique_lock<std::mutex> lock(moved.m);
    ++moved.sleeps;
    moved.slept += ms;
    if (moved.sleeps_move) {
        moved.now += ms;
        moved.changed.notify_all();
        lock.unlock();
        moved.real.sleep_ms(0);
        return;
    }
    Waiter w = {moved.now, ms, true, 0};
    moved.waiters.push_back(&w);
    moved.changed.notify_all();
    while (!due(w)) {
        lock.unlock();
        moved.real.sleep_ms(SLICE_MS);
        lock.lock();
    }
    leave(&w);
}

// The wait of ms on the clock, looking at the real object with look(slice):
// nonzero when it is ready (or failed), which ends the wait with that value.
template <class Look> int moved_wait(unsigned ms, Look look)
{
    std::unique_lock<std::mutex> lock(moved.m);
    Waiter w = {moved.now, ms, false, moved.epoch - 1};
    moved.waiters.push_back(&w);
    unsigned slice = 0;  // the first look only asks whether it is ready now
    for (;;) {
        unsigned epoch = moved.epoch;
        lock.unlock();
        int seen = look(slice);
        lock.lock();
        if (seen != 0) {
            ++moved.woken;
            leave(&w);
            return seen;
        }
        if (!due(w) && moved.waits_move)
            moved.now = w.begun + w.ms;
        if (due(w)) {
            ++moved.timed_out;
            leave(&w);
            return 0;
        }
        w.quiet_in = epoch;
        moved.changed.notify_all();
        slice = SLICE_MS;
    }
}

int moved_socket_wait(uintptr_t s, bool for_write, unsigned ms)
{
    return moved_wait(
        ms, [&](unsigned slice) { return moved.real.socket_wait(s, for_write, slice); });
}

bool moved_wait_event(void *event, unsigned ms)
{
    return moved_wait(
        ms, [&](unsigned slice) { return (int)moved.real.wait_event(event, slice); });
}

bool moved_wait_process(void *process, unsigned ms)
{
    return moved_wait(
        ms, [&](unsigned slice) { return (int)moved.real.wait_process(process, slice); });
}

wake_reason moved_wait_message_or(void *handle, unsigned ms)
{
    return (wake_reason)moved_wait(
        ms, [&](unsigned slice) { return (int)moved.real.wait_message_or(handle, slice); });
}

}  // namespace

MovedClock::MovedClock(unsigned long start)
{
    std::lock_guard<std::mutex> g(moved.m);
    moved.real = saved_.saved();
    moved.now = start;
    moved.sleeps_move = moved.waits_move = false;
    moved.sleeps = moved.woken = moved.timed_out = 0;
    moved.slept = 0;
    platform.tick_count = moved_tick_count;
    platform.sleep_ms = moved_sleep;
    platform.socket_wait = moved_socket_wait;
    platform.wait_event = moved_wait_event;
    platform.wait_process = moved_wait_process;
    platform.wait_message_or = moved_wait_message_or;
}

MovedClock::~MovedClock()
{
    std::lock_guard<std::mutex> g(moved.m);  // saved_ puts the table back after this
}

unsigned long MovedClock::now() const
{
    return moved_tick_count();
}

void MovedClock::move_to(unsigned long at)
{
    std::lock_guard<std::mutex> g(moved.m);
    if ((long)(at - moved.now) > 0)
        moved.now = at;
    moved.changed.notify_all();
}

void MovedClock::let_sleeps_move_it(bool on)
{
    std::lock_guard<std::mutex> g(moved.m);
    moved.sleeps_move = on;
}

void MovedClock::let_waits_move_it(bool on)
{
    std::lock_guard<std::mutex> g(moved.m);
    moved.waits_move = on;
}

bool MovedClock::wait_waiting(int n, int timeout_ms) const
{
    std::unique_lock<std::mutex> lock(moved.m);
    unsigned epoch = ++moved.epoch;
    return moved.changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
        int quiet = 0;
        for (const Waiter *w : moved.waiters)
            if (!due(*w) && (w->sleeping || w->quiet_in == epoch))
                ++quiet;
        return quiet >= n;
    });
}

int MovedClock::sleeps() const
{
    std::lock_guard<std::mutex> g(moved.m);
    return moved.sleeps;
}

unsigned long MovedClock::slept_ms() const
{
    std::lock_guard<std::mutex> g(moved.m);
    return moved.slept;
}

int MovedClock::woken() const
{
    std::lock_guard<std::mutex> g(moved.m);
    return moved.woken;
}

int MovedClock::timed_out() const
{
    std::lock_guard<std::mutex> g(moved.m);
    return moved.timed_out;
}

CallOnThread::CallOnThread(std::function<int()> call)
    : thread_([this, call] {
          result_ = call();
          ended_at_ = platform.tick_count();
          ended_ = true;
      })
{
}

CallOnThread::~CallOnThread()
{
    // A call that never returns would hang the run: the process ends instead.
    if (!wait_end()) {
        printf("moved clock: a call on its own thread has not returned after %d s\n",
               CALL_END_MS / 1000);
        fflush(stdout);
        _exit(1);
    }
    thread_.join();
}

bool CallOnThread::wait_end(int timeout_ms) const
{
    DWORD start = GetTickCount();  // the real one
    while (!ended_ && GetTickCount() - start < (DWORD)timeout_ms)
        Sleep(1);
    return ended_;
}
