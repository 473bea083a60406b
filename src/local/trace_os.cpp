/*
 * Wraps the Win32 calls that append to, measure and rename a file, read the local clock and guard
 * a section. The handle from the open serves the write, size and close calls.
 */
#include <windows.h>

#include "local/trace_os.h"

void *trace_open_append(const char *path)
{
    // With append access alone, each write lands at the current end of file, even when another
    // process appends too.
    HANDLE h = CreateFileA(path, FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

bool trace_write(void *file, const char *bytes, unsigned long count)
{
    DWORD written = 0;
    return WriteFile(file, bytes, count, &written, NULL) && written == count;
}

bool trace_file_size(void *file, unsigned long *size)
{
    DWORD high = 0;
    DWORD low = GetFileSize(file, &high);
    // 0xFFFFFFFF can be a genuine low half, so the last error decides; 4 GiB or more is reported
    // as 0xFFFFFFFF.
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)
        return false;
    *size = high ? 0xFFFFFFFFul : low;
    return true;
}

void trace_close(void *file)
{
    CloseHandle(file);
}

bool trace_replace_file(const char *from, const char *to)
{
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

void trace_local_time(trace_time *t)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    *t = {now.wYear,   now.wMonth,  now.wDay,         now.wHour,
          now.wMinute, now.wSecond, now.wMilliseconds};
}

void *trace_make_lock()
{
    static CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    return &section;
}

void trace_lock(void *lock)
{
    EnterCriticalSection((CRITICAL_SECTION *)lock);
}

void trace_unlock(void *lock)
{
    LeaveCriticalSection((CRITICAL_SECTION *)lock);
}
