// The platform table of the DLL: each entry the Win32, Windows Sockets or C
// runtime call it stands for, or the few lines that call's idiom needs. The
// one library file that includes the system's headers.
#include <winsock.h>
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include "platform/platform.h"

namespace {

// The lock functions cast space to a CRITICAL_SECTION, so a smaller buffer would let
// InitializeCriticalSection write past its end; the build stops here instead.
static_assert(sizeof(CRITICAL_SECTION) <= sizeof(platform_lock::space),
              "a critical section fits its room");

// ---- sockets

bool sockets_start()
{
    WSADATA data;
    if (WSAStartup(MAKEWORD(1, 1), &data) != 0)
        return false;
    // WSAStartup can succeed with another version than the one asked for. That success still has
    // to be paired with WSACleanup, hence the call before failure is reported.
    if (LOBYTE(data.wVersion) != 1 || HIBYTE(data.wVersion) != 1) {
        WSACleanup();
        return false;
    }
    return true;
}

uintptr_t socket_open()
{
    // A failure comes back as INVALID_SOCKET, which is all ones and not 0.
    return (uintptr_t)socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
}

void socket_close(uintptr_t s)
{
    closesocket((SOCKET)s);
}

bool socket_set_blocking(uintptr_t s, bool blocking)
{
    u_long mode = blocking ? 0 : 1;
    return ioctlsocket((SOCKET)s, FIONBIO, &mode) == 0;
}

int socket_connect(uintptr_t s, const char *ipv4, int port)
{
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = inet_addr(ipv4);
    addr.sin_port = htons((u_short)port);
    // On a non-blocking socket -1 may only mean that the connection is still under way:
    // socket_last_error tells, and socket_wait with for_write set waits for the result.
    return connect((SOCKET)s, (const struct sockaddr *)&addr, sizeof addr) == 0 ? 0 : -1;
}

// Gives 1 when the socket is ready, 0 when the time runs out and -1 on failure.
int socket_wait(uintptr_t socket, bool for_write, unsigned ms)
{
    SOCKET s = (SOCKET)socket;
    fd_set ready, failed;
    FD_ZERO(&ready);
    FD_SET(s, &ready);
    FD_ZERO(&failed);
    FD_SET(s, &failed);
    // Whole seconds and the rest in microseconds: 1500 ms becomes 1 and 500000.
    struct timeval timeout = {(long)(ms / 1000), (long)(ms % 1000) * 1000};
    // Winsock reports a failed non-blocking connect in the except set, not in the write set;
    // without failed, such a wait would run to its timeout. The first argument is ignored on
    // Windows.
    int n = for_write ? select(0, NULL, &ready, &failed, &timeout)
                      : select(0, &ready, NULL, NULL, &timeout);
    if (n == SOCKET_ERROR)
        return -1;
    if (n > 0 && for_write)
        return FD_ISSET(s, &ready) && !FD_ISSET(s, &failed) ? 1 : -1;
    return n > 0 ? 1 : 0;
}

int socket_error(uintptr_t s)
{
    int error = 0, size = sizeof error;
    if (getsockopt((SOCKET)s, SOL_SOCKET, SO_ERROR, (char *)&error, &size) != 0)
        return -1;
    return error;
}

int socket_send(uintptr_t s, const void *data, int length)
{
    int sent = send((SOCKET)s, (const char *)data, length, 0);
    return sent == SOCKET_ERROR ? -1 : sent;
}

int socket_recv(uintptr_t s, void *buffer, int size)
{
    int received = recv((SOCKET)s, (char *)buffer, size, 0);
    // 0 is passed on as it is: the peer has closed its side in order, which is not an error.
    return received == SOCKET_ERROR ? -1 : received;
}

int socket_last_error()
{
    return WSAGetLastError();
}

// ws2_32 is loaded wherever wsock32 is (it forwards to it); otherwise it is
// loaded here, at the first connect, and stays for the life of the process.
wsaioctl_fn find_wsaioctl()
{
    HMODULE ws2 = GetModuleHandleA("ws2_32.dll");
    if (!ws2)
        ws2 = LoadLibraryA("ws2_32.dll");
    return ws2 ? (wsaioctl_fn)(void *)GetProcAddress(ws2, "WSAIoctl") : nullptr;
}

// ---- files

void *file_open(const char *path, const char *mode)
{
    return fopen(path, mode);
}

size_t file_read(void *f, void *buffer, size_t size)
{
    return fread(buffer, 1, size, (FILE *)f);
}

size_t file_write(void *f, const void *bytes, size_t length)
{
    return fwrite(bytes, 1, length, (FILE *)f);
}

long file_end(void *f)
{
    // Leaves the file position at the end, so a later read through the same f starts there.
    if (fseek((FILE *)f, 0, SEEK_END) != 0)
        return -1;
    return ftell((FILE *)f);
}

bool file_close(void *f)
{
    // fclose writes out what is still buffered, so a lost write may first show here;
    // PrintTextByPaperWidth therefore treats a failed close like a failed write.
    return fclose((FILE *)f) == 0;
}

bool file_delete(const char *path)
{
    return DeleteFileA(path) != 0;
}

bool file_opens_for_reading(const char *path)
{
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}

bool file_truncate(const char *path, unsigned long size)
{
    HANDLE h = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    // SetEndOfFile cuts at the current position, so the pointer has to move first. With no high
    // half given, size is taken as a signed 32-bit distance: from 2 GB up it is negative and the
    // move is refused.
    bool cut = SetFilePointer(h, (LONG)size, NULL, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
               SetEndOfFile(h);
    CloseHandle(h);
    return cut;
}

void read_ini_value(const char *path, const char *section, const char *key, char *value,
                    size_t size)
{
    // A missing file, section or key gives an empty string, and a value too long for the buffer is
    // cut to size - 1 characters.
    GetPrivateProfileStringA(section, key, "", value, (DWORD)size, path);
}

void *watch_directory(const char *path)
{
    // Signals when a name in the directory itself is created, deleted or renamed; subdirectories
    // and writes to existing files do not count.
    HANDLE h = FindFirstChangeNotificationA(path, FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
    // INVALID_HANDLE_VALUE is not null, while watch_quelvane and wait_message_or test for null.
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

bool rewatch_directory(void *watch)
{
    return FindNextChangeNotification(watch) != 0;
}

void unwatch_directory(void *watch)
{
    if (watch)
        FindCloseChangeNotification(watch);
}

unsigned long last_error()
{
    return GetLastError();
}

// ---- the trace file

void *append_open(const char *path)
{
    // With FILE_APPEND_DATA and no general write access, each write lands at the current end of
    // the file, even when others append too. FILE_SHARE_DELETE lets the file be renamed while this
    // handle is open.
    HANDLE h = CreateFileA(path, FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

bool append_write(void *file, const void *bytes, unsigned long length)
{
    DWORD written = 0;
    return WriteFile(file, bytes, length, &written, NULL) && written == length;
}

bool append_size(void *file, unsigned long *size)
{
    DWORD high = 0;
    DWORD low = GetFileSize(file, &high);
    // 0xFFFFFFFF can also be the low half of a real size, so only the error code tells a failure.
    // A size of 4 GB or more is reported as 0xFFFFFFFF.
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)
        return false;
    *size = high ? 0xFFFFFFFFul : low;
    return true;
}

bool file_replace(const char *from, const char *to)
{
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

void local_time(platform_time *t)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    *t = {now.wYear,   now.wMonth,  now.wDay,         now.wHour,
          now.wMinute, now.wSecond, now.wMilliseconds};
}

// ---- processes

unsigned start_hidden(const char *command_line)
{
    return WinExec(command_line, SW_HIDE);
}

void *start_process(const char *path)
{
    char command_line[512];  // as long as any path the library makes
    lstrcpynA(command_line, path, sizeof command_line);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process = {};
    // Naming the program by path keeps a blank in it from being taken for the end of the name;
    // command_line is only what the new process sees as its own.
    if (!CreateProcessA(path, command_line, NULL, NULL, FALSE, 0, NULL, NULL, &startup,
                        &process))
        return nullptr;
    // Both handles belong to the creator. The process handle goes to the caller, who has to close
    // it.
    CloseHandle(process.hThread);
    return process.hProcess;
}

bool wait_handle(void *handle, unsigned ms)
{
    return handle && WaitForSingleObject(handle, ms) == WAIT_OBJECT_0;
}

bool process_exit_code(void *process, unsigned long *code)
{
    DWORD c = 0;
    // A process still running gives STILL_ACTIVE (259) here, so its end has to be waited for
    // first.
    if (!GetExitCodeProcess(process, &c))
        return false;
    *code = c;
    return true;
}

void end_process(void *process, unsigned exit_code)
{
    TerminateProcess(process, exit_code);
}

// ---- threads, locks, events, the module

DWORD WINAPI run_thread_body(void *body)
{
    ((void (*)())body)();
    return 0;
}

bool start_thread(void (*body)())
{
    HANDLE h = CreateThread(NULL, 0, run_thread_body, (void *)body, 0, NULL);
    if (!h)
        return false;
    // Closing the handle does not stop the thread; it only gives up the means to wait for it.
    CloseHandle(h);
    return true;
}

unsigned long thread_id()
{
    return GetCurrentThreadId();
}

void lock_init(platform_lock *lock)
{
    InitializeCriticalSection((CRITICAL_SECTION *)lock->space);
}

void lock_enter(platform_lock *lock)
{
    // The owning thread may enter again without blocking, but each enter needs its own lock_leave.
    EnterCriticalSection((CRITICAL_SECTION *)lock->space);
}

void lock_leave(platform_lock *lock)
{
    LeaveCriticalSection((CRITICAL_SECTION *)lock->space);
}

void *make_event(bool manual_reset)
{
    return CreateEventA(NULL, manual_reset, FALSE, NULL);
}

void set_event(void *event)
{
    SetEvent(event);
}

void close_handle(void *handle)
{
    CloseHandle(handle);
}

bool pin_module(const void *address)
{
    HMODULE module;
    // Any address inside the module identifies it. Once pinned, it stays loaded until the process
    // ends, however often FreeLibrary is called.
    return GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN |
                                  GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                              (LPCSTR)address, &module) != 0;
}

bool first_to_hold(const char *name)
{
    // Never closed: the mutex says "loaded here" until the process ends.
    HANDLE h = CreateMutexA(NULL, FALSE, name);
    // CreateMutexA also returns a valid handle when the name exists already; only the error code
    // tells the two apart, so nothing may come between the calls.
    return h && GetLastError() != ERROR_ALREADY_EXISTS;
}

// ---- waits and the message queue

wake_reason wait_message_or(void *handle, unsigned ms)
{
    // MWMO_INPUTAVAILABLE: a message already queued wakes the wait too, not
    // only one that arrives during it.
    DWORD count = handle ? 1 : 0;
    DWORD woke = MsgWaitForMultipleObjectsEx(count, handle ? &handle : NULL, ms, QS_ALLINPUT,
                                             MWMO_INPUTAVAILABLE);
    // The message queue counts as the entry after the handles: with a handle, 0 is the handle and
    // 1 a message; without one, 0 is a message.
    if (woke == WAIT_OBJECT_0 + count)
        return WAKE_MESSAGE;
    if (handle && woke == WAIT_OBJECT_0)
        return WAKE_HANDLE;
    return WAKE_TIMEOUT;
}

void pump_messages()
{
    MSG msg;
    // Takes what is queued and returns without waiting. The window procedures run inside this call
    // and may call back into the library, which is why print_call_refused checks the thread.
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// ---- clock

unsigned long tick_count()
{
    // Wraps to 0 after about 49.7 days. Unsigned subtraction, as in wait_over, still holds across
    // the wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
    return GetTickCount();
}

void sleep_ms(unsigned ms)
{
    Sleep(ms);
}

}  // namespace

// Filled by position, so the order has to match the fields of tarn_platform; two swapped entries
// of the same signature would still compile. wait_handle serves twice, among the processes and
// among the events.
tarn_platform platform = {
    sockets_start,
    socket_open,
    socket_close,
    socket_set_blocking,
    socket_connect,
    socket_wait,
    socket_error,
    socket_send,
    socket_recv,
    socket_last_error,
    find_wsaioctl,

    file_open,
    file_read,
    file_write,
    file_end,
    file_close,
    file_delete,
    file_opens_for_reading,
    file_truncate,
    read_ini_value,
    watch_directory,
    rewatch_directory,
    unwatch_directory,
    last_error,

    append_open,
    append_write,
    append_size,
    file_replace,
    local_time,

    start_hidden,
    start_process,
    wait_handle,
    process_exit_code,
    end_process,

    start_thread,
    thread_id,
    lock_init,
    lock_enter,
    lock_leave,
    make_event,
    set_event,
    wait_handle,
    close_handle,
    pin_module,
    first_to_hold,

    wait_message_or,
    pump_messages,

    tick_count,
    sleep_ms,
};
