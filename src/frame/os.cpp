/*
 * Thin Win32 wrappers that keep no state.
 */
#include <windows.h>

#include "frame/frame.h"

bool os_delete_file(const char *path)
{
    return DeleteFileA(path) != 0;
}

unsigned os_start_hidden(const char *command_line)
{
    // A result above 31 means started.
    return WinExec(command_line, SW_HIDE);
}

void os_sleep_ms(unsigned ms)
{
    Sleep(ms);
}

unsigned long os_last_error()
{
    return GetLastError();
}

unsigned long os_tick_count()
{
    // Wraps after about 49.7 days: compare ticks by unsigned subtraction.
    return GetTickCount();
}
