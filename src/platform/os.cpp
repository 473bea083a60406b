/*
 * Thin wrappers over Win32 for files, directory watches, child processes, threads, events and a
 * named mutex. Results are reduced to a bool, a null pointer or a small enum, so callers need no
 * Windows types. Where a caller wants the reason for a failure, it must ask for the last error
 * before making another system call.
 */
#include <windows.h>

#include "platform/os.h"

bool os_delete_file(const char *path)
{
    return DeleteFileA(path) != 0;
}

bool os_opens_for_reading(const char *path)
{
    // OPEN_EXISTING keeps this probe from creating a missing file.
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}

unsigned os_start_hidden(const char *command_line)
{
    // WinExec gives a value above 31 when the program started.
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

void *os_watch_directory(const char *path)
{
    // FALSE leaves subdirectories out, and the name filter means that writing to an existing file
    // does not signal.
    HANDLE h = FindFirstChangeNotificationA(path, FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

bool os_rewatch_directory(void *watch)
{
    return FindNextChangeNotification(watch) != 0;
}

void os_unwatch_directory(void *watch)
{
    if (watch)
        FindCloseChangeNotification(watch);
}

unsigned long os_tick_count()
{
    return GetTickCount();
}

bool os_truncate_file(const char *path, unsigned long size)
{
    HANDLE h = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    // SetEndOfFile cuts at the file pointer, so the pointer has to move first.
    bool cut = SetFilePointer(h, (LONG)size, NULL, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
               SetEndOfFile(h);
    CloseHandle(h);
    return cut;
}

RunEnd os_run_hidden(const char *path, unsigned wait_ms, unsigned long *exit_code)
{
    char command_line[PATH_SIZE];
    // CreateProcessA takes a writable command line, hence the copy.
    lstrcpynA(command_line, path, sizeof command_line);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(path, command_line, NULL, NULL, FALSE, 0, NULL, NULL, &startup,
                        &process))
        return RUN_NOT_STARTED;
    CloseHandle(process.hThread);
    RunEnd end = RUN_EXITED;
    DWORD code = 0;
    // *exit_code is set only on this branch. A time-out, a failed wait or an unreadable code all
    // terminate the program and leave the caller's value as it was.
    if (WaitForSingleObject(process.hProcess, wait_ms) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(process.hProcess, &code)) {
        *exit_code = code;
    } else {
        TerminateProcess(process.hProcess, 255);
        end = RUN_ENDED_BY_US;
    }
    CloseHandle(process.hProcess);
    return end;
}

void os_read_ini_value(const char *path, const char *section, const char *key, char *value,
                       size_t size)
{
    GetPrivateProfileStringA(section, key, "", value, (DWORD)size, path);
}

static DWORD WINAPI run_thread_body(void *body)
{
    ((void (*)())body)();
    return 0;
}

bool os_start_thread(void (*body)())
{
    HANDLE h = CreateThread(NULL, 0, run_thread_body, (void *)body, 0, NULL);
    if (!h)
        return false;
    // Closing the handle does not stop the thread; it runs on with nobody able to join it.
    CloseHandle(h);
    return true;
}

void *os_make_event()
{
    // Manual reset keeps the event signalled once set, so later waits also return at once.
    return CreateEventA(NULL, TRUE, FALSE, NULL);
}

void os_set_event(void *event)
{
    SetEvent(event);
}

bool os_wait_event(void *event, unsigned ms)
{
    // A null event counts as not signalled, without waiting.
    return event && WaitForSingleObject(event, ms) == WAIT_OBJECT_0;
}

bool os_pin_module(const void *address)
{
    HMODULE module;
    return GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN |
                                  GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                              (LPCSTR)address, &module) != 0;
}

bool os_first_to_hold(const char *name)
{
    // Never closed: the mutex says "loaded here" until the process ends.
    HANDLE h = CreateMutexA(NULL, FALSE, name);
    // An existing mutex still yields a valid handle, so the last error, read straight after the
    // create, tells the two cases apart.
    return h && GetLastError() != ERROR_ALREADY_EXISTS;
}

unsigned long os_thread_id()
{
    return GetCurrentThreadId();
}
