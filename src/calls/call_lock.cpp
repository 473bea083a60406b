// A lock that hands itself to its waiters in the order they came (a critical
// section lets any waiter in, and one may wait for many turns), and that a
// waiter leaves when its bound runs out.
#include "calls/call_lock.h"
#include "platform/platform.h"

// One waiting thread, on its own stack; its event is set when the lock is
// handed to it.
struct waiter {
    unsigned long thread;
    unsigned long entered;
    void *handed;
    bool granted;
    waiter *next;
};

struct call_lock {
    platform_lock guard;  // held only while the fields below are read or changed
    unsigned long owner;  // 0: free
    int depth;
    unsigned long entered;  // the outermost hold's entry
    int tare_calls;         // tare calls waiting for or holding the lock
    waiter *first, *last;
};

static call_lock call_locks[CALL_KINDS];
static const unsigned long call_bounds[CALL_KINDS] = {SCALE_CALL_MS, DISPLAY_CALL_MS,
                                                      PRINT_CALL_MS};

// Made by a static constructor, which runs before DllMain and so before the
// load-time start-up; never deleted, as the links they guard live until the
// process ends.
static struct call_locks_made {
    call_locks_made()
    {
        for (call_lock &lock : call_locks)
            platform.lock_init(&lock.guard);
    }
} made;

static bool counts_as_tare(call_role role)
{
    return role == TARE_CALL || role == AUTO_TARE_CALL;
}

static bool refused_beside_tare(call_role role)
{
    return role == READING_CALL || role == AUTO_TARE_CALL;
}

static void take(call_lock &lock, unsigned long thread, unsigned long entered)
{
    lock.owner = thread;
    lock.depth = 1;
    lock.entered = entered;
}

static void queue(call_lock &lock, waiter *w)
{
    if (lock.last)
        lock.last->next = w;
    else
        lock.first = w;
    lock.last = w;
}

static void unqueue(call_lock &lock, waiter *w)
{
    waiter *before = NULL;
    for (waiter *at = lock.first; at; before = at, at = at->next) {
        if (at != w)
            continue;
        (before ? before->next : lock.first) = w->next;
        if (lock.last == w)
            lock.last = before;
        return;
    }
}

static unsigned time_left(unsigned long entered, unsigned long bound)
{
    unsigned long spent = platform.tick_count() - entered;
    return spent >= bound ? 0 : (unsigned)(bound - spent);
}

// Waits for the lock to be handed over; false when the bound ran out first
// (or no event could be had), and then the waiter has left the queue.
static bool wait_turn(call_lock &lock, waiter &w, unsigned long bound)
{
    w.handed = platform.make_event(false);
    if (w.handed)
        queue(lock, &w);
    platform.lock_leave(&lock.guard);
    if (w.handed)
        platform.wait_event(w.handed, time_left(w.entered, bound));
    platform.lock_enter(&lock.guard);
    if (!w.granted && w.handed)
        unqueue(lock, &w);
    if (w.handed)
        platform.close_handle(w.handed);
    return w.granted;
}

lock_outcome enter_calls(call_kind kind, call_role role)
{
    call_lock &lock = call_locks[kind];
    unsigned long me = platform.thread_id();
    unsigned long entered = platform.tick_count();
    platform.lock_enter(&lock.guard);
    lock_outcome outcome = LOCK_HELD;
    if (lock.owner == me) {
        ++lock.depth;
    } else if (refused_beside_tare(role) && lock.tare_calls > 0) {
        outcome = LOCK_REFUSED;
    } else if (lock.owner == 0 && !lock.first) {
        take(lock, me, entered);
    } else {
        if (counts_as_tare(role))
            ++lock.tare_calls;  // counted while it waits, too
        waiter w = {me, entered, NULL, false, NULL};
        bool granted = wait_turn(lock, w, call_bounds[kind]);
        if (counts_as_tare(role))
            --lock.tare_calls;
        outcome = granted ? LOCK_HELD : LOCK_TIMED_OUT;
    }
    if (outcome == LOCK_HELD && counts_as_tare(role))
        ++lock.tare_calls;
    platform.lock_leave(&lock.guard);
    return outcome;
}

void leave_calls(call_kind kind, call_role role)
{
    call_lock &lock = call_locks[kind];
    platform.lock_enter(&lock.guard);
    if (counts_as_tare(role))
        --lock.tare_calls;
    if (--lock.depth == 0) {
        waiter *next = lock.first;
        lock.owner = 0;
        if (next) {
            lock.first = next->next;
            if (!lock.first)
                lock.last = NULL;
            take(lock, next->thread, next->entered);
            next->granted = true;
            platform.set_event(next->handed);
        }
    }
    platform.lock_leave(&lock.guard);
}

unsigned long call_entered(call_kind kind)
{
    call_lock &lock = call_locks[kind];
    platform.lock_enter(&lock.guard);
    unsigned long entered =
        lock.owner == platform.thread_id() ? lock.entered : platform.tick_count();
    platform.lock_leave(&lock.guard);
    return entered;
}

bool tare_call_counted()
{
    call_lock &lock = call_locks[SCALE_CALLS];
    platform.lock_enter(&lock.guard);
    bool counted = lock.tare_calls > 0;
    platform.lock_leave(&lock.guard);
    return counted;
}

int calls_waiting(call_kind kind)
{
    call_lock &lock = call_locks[kind];
    platform.lock_enter(&lock.guard);
    int n = 0;
    for (waiter *w = lock.first; w; w = w->next)
        ++n;
    platform.lock_leave(&lock.guard);
    return n;
}
