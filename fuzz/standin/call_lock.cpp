// The call locks without Win32: a fuzz target calls on one thread.
#include "frame/call_lock.h"

void enter_calls(call_kind) {}
void leave_calls(call_kind) {}
