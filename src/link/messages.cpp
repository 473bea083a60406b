/*
 * Runs the calling thread's queued window messages, returning once none remain.
 */
#include <windows.h>

#include "link/link.h"

void pump_messages()
{
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}
