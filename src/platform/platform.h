// The library's one way to the system: every Windows Sockets, file, process,
// thread, lock, event, wait, message-queue and clock call it makes goes
// through the table `platform`. The DLL's table holds the Win32 functions
// (platform/win32.cpp); a test, fuzz target or bench that links the library
// may set entries of its own at run time.
//
// Plain C types only: a socket is a uintptr_t, a handle or an open file a
// void *. Every wait takes its time-out in milliseconds; none waits for ever.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef _WIN32
#  define PLATFORM_STDCALL __stdcall
#else
#  define PLATFORM_STDCALL
#endif

// The system's error numbers that the library tells apart.
enum : unsigned long {
    PLATFORM_SHARING_VIOLATION = 32,  // ERROR_SHARING_VIOLATION
};
enum {
    PLATFORM_SOCKET_INVALID_ARGUMENT = 10022,  // WSAEINVAL
    PLATFORM_SOCKET_WOULD_BLOCK = 10035,       // WSAEWOULDBLOCK
    PLATFORM_SOCKET_NOT_SUPPORTED = 10045,     // WSAEOPNOTSUPP
    PLATFORM_SOCKET_NET_DOWN = 10050,          // WSAENETDOWN
    PLATFORM_SOCKET_SHUT_DOWN = 10058,         // WSAESHUTDOWN
};
// What socket_open gives when no socket can be had (INVALID_SOCKET).
static const uintptr_t PLATFORM_NO_SOCKET = ~(uintptr_t)0;

// WSAIoctl of ws2_32: the library links Windows Sockets 1.1, which has none.
typedef int(PLATFORM_STDCALL *wsaioctl_fn)(uintptr_t socket, unsigned long code, void *in,
                                           unsigned long in_size, void *out,
                                           unsigned long out_size, unsigned long *returned,
                                           void *overlapped, void *completion);

// What ended a wait for a message or a handle.
enum wake_reason { WAKE_TIMEOUT, WAKE_HANDLE, WAKE_MESSAGE };

// Room for a lock (a CRITICAL_SECTION) in the library's own static storage.
struct platform_lock {
    alignas(void *) unsigned char space[64];
};

// The local date and time, to the millisecond.
struct platform_time {
    unsigned year, month, day, hour, minute, second, milliseconds;
};

struct tarn_platform {
    // ---- sockets: Windows Sockets 1.1, TCP over IPv4
    // Starts Windows Sockets 1.1; false when it does not start or offers
    // another version.
    bool (*sockets_start)();
    uintptr_t (*socket_open)();  // a TCP socket; PLATFORM_NO_SOCKET when none
    void (*socket_close)(uintptr_t s);
    bool (*socket_set_blocking)(uintptr_t s, bool blocking);
    // Connects to ipv4 ("127.0.0.1") and port: 0, or -1 and
    // socket_last_error() says why (PLATFORM_SOCKET_WOULD_BLOCK: under way).
    int (*socket_connect)(uintptr_t s, const char *ipv4, int port);
    // Waits at most ms for s to be readable (for_write: writable, or failed):
    // 1 ready, 0 not within ms, -1 an error; for_write, a failed socket is -1.
    int (*socket_wait)(uintptr_t s, bool for_write, unsigned ms);
    // The socket's own pending error (SO_ERROR); -1 when it cannot be read.
    int (*socket_error)(uintptr_t s);
    int (*send)(uintptr_t s, const void *data, int length);  // bytes sent, or -1
    int (*recv)(uintptr_t s, void *buffer, int size);        // bytes, 0 closed, or -1
    int (*socket_last_error)();                              // WSAGetLastError
    // WSAIoctl, found at run time; nullptr where it cannot be had.
    wsaioctl_fn (*find_wsaioctl)();

    // ---- files, as the C runtime's stdio opens them
    void *(*file_open)(const char *path, const char *mode);  // nullptr: not opened
    size_t (*file_read)(void *file, void *buffer, size_t size);
    size_t (*file_write)(void *file, const void *bytes, size_t length);
    long (*file_end)(void *file);    // moves to the end: its offset, or -1
    bool (*file_close)(void *file);  // false: what was buffered did not reach the file
    bool (*file_delete)(const char *path);
    // Whether the file at path opens for reading, shared for reading and
    // writing as fopen shares it; closed again at once. When it does not,
    // last_error() says why. Straight to the system, without the C runtime.
    bool (*file_opens_for_reading)(const char *path);
    bool (*file_truncate)(const char *path, unsigned long size);  // cut back to size bytes
    // The value of key in [section] of the ini file at path, trimmed, into
    // value; an empty text when the file, the section or the key is missing.
    void (*read_ini_value)(const char *path, const char *section, const char *key,
                           char *value, size_t size);
    // A change notification of the directory at path, signalled when a file
    // in it is created, deleted or renamed; nullptr when none can be had.
    void *(*watch_directory)(const char *path);
    // Arms the watch for the next change; false when it cannot be, and then
    // the watch is of no more use.
    bool (*rewatch_directory)(void *watch);
    void (*unwatch_directory)(void *watch);
    unsigned long (*last_error)();  // GetLastError

    // ---- the trace file, written straight, without the C runtime's buffers
    // Opens path for appending, made when missing and shared with readers,
    // other writers and a rename; nullptr when it cannot be opened. Closed
    // with close_handle.
    void *(*append_open)(const char *path);
    bool (*append_write)(void *file, const void *bytes,
                         unsigned long length);              // all, or false
    bool (*append_size)(void *file, unsigned long *size);    // false: it cannot be had
    bool (*file_replace)(const char *from, const char *to);  // renames, replacing to
    // For the trace's stamps only: no deadline is ever computed from it.
    void (*local_time)(platform_time *t);

    // ---- processes
    unsigned (*start_hidden)(const char *command_line);  // WinExec's result
    // Starts the program at path, its path alone as the command line and
    // its window hidden: the process, or nullptr when it did not start.
    void *(*start_process)(const char *path);
    bool (*wait_process)(void *process, unsigned ms);  // true: it ended within ms
    bool (*process_exit_code)(void *process, unsigned long *code);
    void (*end_process)(void *process, unsigned exit_code);  // TerminateProcess

    // ---- threads, locks, events, the module
    bool (*start_thread)(void (*body)());
    unsigned long (*thread_id)();  // never 0
    void (*lock_init)(platform_lock *lock);
    void (*lock_enter)(platform_lock *lock);
    void (*lock_leave)(platform_lock *lock);
    void *(*make_event)(bool manual_reset);  // not signalled; nullptr when none
    void (*set_event)(void *event);
    bool (*wait_event)(void *event, unsigned ms);  // true: signalled within ms
    void (*close_handle)(void *handle);            // an event or a process
    // Keeps the module that holds address mapped until the process ends.
    bool (*pin_module)(const void *address);
    // Opens the named mutex of the logon session and keeps it open for the
    // life of the process. true when no other process had it open.
    bool (*first_to_hold)(const char *name);

    // ---- waits and the message queue
    // Waits at most ms for a message in the calling thread's queue or for
    // the handle (nullptr: messages only); nothing is taken from the queue.
    wake_reason (*wait_message_or)(void *handle, unsigned ms);
    void (*pump_messages)();  // dispatches every message waiting in the thread's queue

    // ---- clock
    unsigned long (*tick_count)();  // milliseconds, GetTickCount
    void (*sleep_ms)(unsigned ms);  // Sleep
};

extern tarn_platform platform;
