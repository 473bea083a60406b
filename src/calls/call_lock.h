// The calls of each kind run one at a time, whatever thread they come from:
// the scale operations share one link and its frame buffers, the display
// operations one link and the command buffer, the print operations the spool
// file and the hand-off. Each kind has its own lock, re-entrant on its thread
// (send_tare runs read_standard and a tare command under its own hold). Kinds
// nest in one place only: a window procedure that BeginPrint's message pump
// runs may call a scale or display operation under the print lock. Those
// never take the print lock, so no two threads can wait on each other.
//
// Waiters are served in the order they came, and a call waits for its lock
// at most its kind's bound, counted from its entry: a call that cannot have
// the lock by then gives up without touching what the lock guards.
#pragma once

enum call_kind { SCALE_CALLS, DISPLAY_CALLS, PRINT_CALLS, CALL_KINDS };

// The bound of each kind, from the call's entry. A scale call's exchanges
// share the same bound (three receive waits of 10 s). A display call makes
// at most four connects of 2 s each. A print call may have to wait for
// BeginPrint, whose hand-off waits 120 s for the print program's answer and
// up to 20 s more for a probe of a marker file.
enum : unsigned long {
    SCALE_CALL_MS = 30000,
    DISPLAY_CALL_MS = 10000,
    PRINT_CALL_MS = 150000,
};

// What a scale call is to the tare refusal: a tare call is counted from its
// entry, while it waits for the lock too, until it returns; a reading call
// is refused at once while a tare call of another thread is counted.
enum call_role {
    PLAIN_CALL,
    TARE_CALL,       // clear_tare, send_pre_tare, set_tare_bykey
    READING_CALL,    // read_standard
    AUTO_TARE_CALL,  // send_tare: a tare call that is also refused
};

enum lock_outcome { LOCK_HELD, LOCK_TIMED_OUT, LOCK_REFUSED };

lock_outcome enter_calls(call_kind kind, call_role role);
void leave_calls(call_kind kind, call_role role);
// How many calls wait for the lock of `kind` now.
int calls_waiting(call_kind kind);
// Whether a tare call is counted at the scale lock, on any thread.
bool tare_call_counted();
// The tick count at which the outermost call holding the lock of `kind` on
// this thread entered; the current tick count when this thread holds none.
unsigned long call_entered(call_kind kind);

// Holds the lock of its kind for the rest of the scope, when it could be had.
class calls_held {
public:
    explicit calls_held(call_kind kind, call_role role = PLAIN_CALL)
        : kind_(kind), role_(role), outcome_(enter_calls(kind, role))
    {
    }
    ~calls_held()
    {
        if (outcome_ == LOCK_HELD)
            leave_calls(kind_, role_);
    }
    bool held() const { return outcome_ == LOCK_HELD; }
    lock_outcome outcome() const { return outcome_; }
    calls_held(const calls_held &) = delete;
    calls_held &operator=(const calls_held &) = delete;

private:
    call_kind kind_;
    call_role role_;
    lock_outcome outcome_;
};
