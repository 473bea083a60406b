#include <windows.h>

#include "frame/call_lock.h"

static CRITICAL_SECTION call_locks[CALL_KINDS];

// Made by a static constructor, which runs before DllMain and so before the
// load-time start-up; never deleted, as the links they guard live until the
// process ends.
static struct call_locks_made {
    call_locks_made()
    {
        for (CRITICAL_SECTION &lock : call_locks)
            InitializeCriticalSection(&lock);
    }
} made;

void enter_calls(call_kind kind)
{
    EnterCriticalSection(&call_locks[kind]);
}

void leave_calls(call_kind kind)
{
    LeaveCriticalSection(&call_locks[kind]);
}
