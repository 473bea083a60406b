// The table a native build links in place of the DLL's Win32 one. Until a
// target puts its doubles in, each entry answers as a system that has
// nothing: no sockets, no files, no processes, no messages; the locks and
// events of one thread; a clock that stands still.
#include "support/native_platform.h"

#include "platform/platform.h"

unsigned long native_thread_id = 1;

namespace {

// ---- sockets: none to be had
bool sockets_start() { return false; }
uintptr_t socket_open() { return PLATFORM_NO_SOCKET; }
void socket_close(uintptr_t) {}
bool socket_set_blocking(uintptr_t, bool) { return false; }
int socket_connect(uintptr_t, const char *, int) { return -1; }
int socket_wait(uintptr_t, bool, unsigned) { return -1; }
int socket_error(uintptr_t) { return -1; }
int socket_send(uintptr_t, const void *, int) { return -1; }
int socket_recv(uintptr_t, void *, int) { return -1; }
int socket_last_error() { return PLATFORM_SOCKET_NET_DOWN; }
wsaioctl_fn find_wsaioctl() { return nullptr; }

// ---- files: none to be opened
enum : unsigned long { ERROR_FILE_NOT_FOUND = 2 };
void *file_open(const char *, const char *) { return nullptr; }
size_t file_read(void *, void *, size_t) { return 0; }
size_t file_write(void *, const void *, size_t) { return 0; }
long file_end(void *) { return -1; }
bool file_close(void *) { return false; }
bool file_delete(const char *) { return false; }
bool file_opens_for_reading(const char *) { return false; }
bool file_truncate(const char *, unsigned long) { return false; }
void read_ini_value(const char *, const char *, const char *, char *value, size_t size)
{
    if (size)
        value[0] = '\0';
}
void *watch_directory(const char *) { return nullptr; }
bool rewatch_directory(void *) { return false; }
void unwatch_directory(void *) {}
unsigned long last_error() { return ERROR_FILE_NOT_FOUND; }

// ---- no trace file
void *append_open(const char *) { return nullptr; }
bool append_write(void *, const void *, unsigned long) { return false; }
bool append_size(void *, unsigned long *) { return false; }
bool file_replace(const char *, const char *) { return false; }
void local_time(platform_time *t) { *t = {}; }

// ---- processes: none to be started
unsigned start_hidden(const char *) { return 2; }  // WinExec's "file not found"
void *start_process(const char *) { return nullptr; }
bool wait_process(void *, unsigned) { return false; }
bool process_exit_code(void *, unsigned long *) { return false; }
void end_process(void *, unsigned) {}

// ---- one thread: its locks are always free, its one event never signalled
bool start_thread(void (*)()) { return false; }
unsigned long thread_id() { return native_thread_id; }
void lock_init(platform_lock *) {}
void lock_enter(platform_lock *) {}
void lock_leave(platform_lock *) {}
int event;
void *make_event(bool) { return &event; }
void set_event(void *) {}
bool wait_event(void *, unsigned) { return false; }
void close_handle(void *) {}
bool pin_module(const void *) { return true; }
bool first_to_hold(const char *) { return true; }

// ---- no messages
wake_reason wait_message_or(void *, unsigned) { return WAKE_TIMEOUT; }
void pump_messages() {}

// ---- a clock that stands still
unsigned long tick_count() { return 0; }
void sleep_ms(unsigned) {}

}  // namespace

tarn_platform platform = {
    sockets_start, socket_open, socket_close, socket_set_blocking, socket_connect,
    socket_wait, socket_error, socket_send, socket_recv, socket_last_error, find_wsaioctl,

    file_open, file_read, file_write, file_end, file_close, file_delete,
    file_opens_for_reading, file_truncate, read_ini_value, watch_directory,
    rewatch_directory, unwatch_directory, last_error,

    append_open, append_write, append_size, file_replace, local_time,

    start_hidden, start_process, wait_process, process_exit_code, end_process,

    start_thread, thread_id, lock_init, lock_enter, lock_leave, make_event, set_event,
    wait_event, close_handle, pin_module, first_to_hold,

    wait_message_or, pump_messages,

    tick_count, sleep_ms,
};
