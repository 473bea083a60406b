// The calls of each kind run one at a time, whatever thread they come from:
// the scale operations share one link and its frame buffers, the display
// operations one link and the command buffer, the print operations the spool
// file and the hand-off. Each kind has its own lock, re-entrant on its thread
// (send_tare runs read_standard and a tare command under its own hold). Kinds
// nest in one place only: a window procedure that BeginPrint's message pump
// runs may call a scale or display operation under the print lock. Those
// never take the print lock, so no two threads can wait on each other.
#pragma once

enum call_kind { SCALE_CALLS, DISPLAY_CALLS, PRINT_CALLS, CALL_KINDS };

void enter_calls(call_kind kind);
void leave_calls(call_kind kind);

// Holds the lock of its kind for the rest of the scope.
class calls_held {
public:
    explicit calls_held(call_kind kind) : kind_(kind) { enter_calls(kind_); }
    ~calls_held() { leave_calls(kind_); }
    calls_held(const calls_held &) = delete;
    calls_held &operator=(const calls_held &) = delete;

private:
    call_kind kind_;
};
