// The platform seam: the install directory's paths and the thin layer over
// the Win32 calls that the file and process work needs. The only place
// outside the link layer that calls Win32.
#pragma once

#include <stddef.h>

// Every path the library uses is the install directory followed by a file
// name that begins with a backslash, such as "\print.tmp".
enum { BASE_DIR_SIZE = 255, PATH_SIZE = 512 };

// Writes "c:\Quelvane" followed by name into path.
void make_path(char *path, size_t size, const char *name);

bool os_delete_file(const char *path);
// Whether the file at path opens for reading, shared for reading and writing
// as the C runtime's fopen shares it; closed again at once. When it does
// not, os_last_error() says why.
bool os_opens_for_reading(const char *path);
unsigned os_start_hidden(const char *command_line);  // WinExec's result
void os_sleep_ms(unsigned ms);
unsigned long os_last_error();
unsigned long os_tick_count();
// A change notification of the directory at path: signalled when a file in
// it is created, deleted or renamed. nullptr when none can be had.
void *os_watch_directory(const char *path);
// Arms the watch for the next change; false when it cannot be, and then the
// watch is of no more use.
bool os_rewatch_directory(void *watch);
void os_unwatch_directory(void *watch);
// Cuts the file at path back to size bytes; false when it cannot.
bool os_truncate_file(const char *path, unsigned long size);

// How a program run by os_run_hidden ended.
enum RunEnd { RUN_NOT_STARTED, RUN_EXITED, RUN_ENDED_BY_US };
// Starts the program at path, its path alone as the command line and its
// window hidden, and waits up to wait_ms for it to exit; its exit code goes
// to *exit_code. One still running then is terminated.
RunEnd os_run_hidden(const char *path, unsigned wait_ms, unsigned long *exit_code);
// The value of key in [section] of the ini file at path, trimmed, into
// value; an empty text when the file, the section or the key is missing.
void os_read_ini_value(const char *path, const char *section, const char *key, char *value,
                       size_t size);

// The load-time start-up's own thread and the signal of its end.
bool os_start_thread(void (*body)());
void *os_make_event();  // manual reset, not signalled; nullptr when none
void os_set_event(void *event);
bool os_wait_event(void *event, unsigned ms);  // true: signalled within ms
// Keeps the module that holds address mapped until the process ends.
bool os_pin_module(const void *address);
// Opens the named mutex of the logon session and keeps it open for the
// life of the process. true when no other process had it open.
bool os_first_to_hold(const char *name);
unsigned long os_thread_id();
