#include <windows.h>

#include "link/link.h"

wake_reason wait_message_or(void *handle, unsigned ms)
{
    // MWMO_INPUTAVAILABLE: a message already queued wakes the wait too, not
    // only one that arrives during it.
    DWORD count = handle ? 1 : 0;
    DWORD woke = MsgWaitForMultipleObjectsEx(count, handle ? &handle : NULL, ms, QS_ALLINPUT,
                                             MWMO_INPUTAVAILABLE);
    if (woke == WAIT_OBJECT_0 + count)
        return WAKE_MESSAGE;
    if (handle && woke == WAIT_OBJECT_0)
        return WAKE_HANDLE;
    return WAKE_TIMEOUT;
}

void pump_messages()
{
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}
