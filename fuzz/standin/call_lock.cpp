// The call locks without Win32: a fuzz target calls on one thread. It says
// through standin_tare_elsewhere whether a tare call of another thread is
// counted, as the real lock counts it.
#include "calls/call_lock.h"
#include "platform/os.h"

bool standin_tare_elsewhere;

static int depth[CALL_KINDS];
static int tare_calls;
static unsigned long entered[CALL_KINDS];

lock_outcome enter_calls(call_kind kind, call_role role)
{
    if (depth[kind] == 0 && standin_tare_elsewhere &&
        (role == READING_CALL || role == AUTO_TARE_CALL))
        return LOCK_REFUSED;
    if (depth[kind]++ == 0)
        entered[kind] = os_tick_count();
    if (role == TARE_CALL || role == AUTO_TARE_CALL)
        ++tare_calls;
    return LOCK_HELD;
}

void leave_calls(call_kind kind, call_role role)
{
    --depth[kind];
    if (role == TARE_CALL || role == AUTO_TARE_CALL)
        --tare_calls;
}

bool tare_call_counted()
{
    return standin_tare_elsewhere || tare_calls > 0;
}

unsigned long call_entered(call_kind kind)
{
    return depth[kind] ? entered[kind] : os_tick_count();
}

int calls_waiting(call_kind)
{
    return 0;
}
