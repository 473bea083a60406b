/*
 * Swaps entries of the platform table for doubles that fail on plan or record their calls, so
 * tests can reach error paths. Each use_ function resets its counters and plans, saves in before
 * the entries its doubles pass on to, and then installs them; a test therefore sets its plan after
 * that call. Nothing here restores the table. It must be put back before the same use_ function
 * runs again, or before would point at the double itself and a passed-on call would never return.
 */
#include "support/doubles.h"

#include <string.h>

#include "link/link.h"

// The entries each double passes calls on to, as they were when it was put in.
static tarn_platform before;

// ---- files

file_fault_plan file_faults;

// Counts down to one short write. With write at 2, two writes go through whole; the third, of 100
// bytes, stores 50 and returns 50. The count is then -1, and later writes pass unchanged.
static size_t planned_write(void *file, const void *bytes, size_t length)
{
    if (file_faults.write == 0) {
        file_faults.write = -1;
        before.file_write(file, bytes, length / 2);
        return length / 2;
    }
    if (file_faults.write > 0)
        --file_faults.write;
    return before.file_write(file, bytes, length);
}

// The real close runs first, so a planned failure still releases the file.
static bool planned_close(void *file)
{
    bool closed = before.file_close(file);
    return closed && !file_faults.close;
}

// A planned failure leaves the file untouched, because the real call is skipped.
static bool planned_truncate(const char *path, unsigned long size)
{
    return !file_faults.truncate && before.file_truncate(path, size);
}

void use_failing_files()
{
    file_faults = file_fault_plan();
    before.file_write = platform.file_write;
    before.file_close = platform.file_close;
    before.file_truncate = platform.file_truncate;
    platform.file_write = planned_write;
    platform.file_close = planned_close;
    platform.file_truncate = planned_truncate;
}

// ---- the directory watch

int watches_made, rewatches_refused;

static void *counted_watch(const char *path)
{
    ++watches_made;
    return before.watch_directory(path);
}

// Refuses every time, so a caller that goes on watching has to make a new watch, which
// watches_made counts.
static bool refused_rewatch(void *)
{
    ++rewatches_refused;
    return false;
}

void use_refused_rewatches()
{
    watches_made = rewatches_refused = 0;
    before.watch_directory = platform.watch_directory;
    platform.watch_directory = counted_watch;
    platform.rewatch_directory = refused_rewatch;
}

// ---- Windows Sockets that do not start

int sockets_starts;

static bool failing_sockets_start()
{
    ++sockets_starts;
    return false;
}

void use_failing_sockets_start()
{
    sockets_starts = 0;
    platform.sockets_start = failing_sockets_start;
}

// ---- WSAIoctl

std::vector<wsaioctl_ask> wsaioctl_asks;
// Counts lookups of the function, not calls to it; those are in wsaioctl_asks.
int wsaioctl_finds;
int wsaioctl_answer_error;
// Asked during each call, so the record shows the socket's state at that moment. Null records
// false.
bool (*wsaioctl_sees_connected)(uintptr_t socket);
static int pending_socket_error;  // the refusal's error, given once

static int PLATFORM_STDCALL recording_wsaioctl(uintptr_t s, unsigned long code, void *in,
                                               unsigned long in_size, void *, unsigned long,
                                               unsigned long *, void *, void *)
{
    bool connected = wsaioctl_sees_connected && wsaioctl_sees_connected(s);
    // The input is copied because the caller's buffer need not outlive the call.
    wsaioctl_asks.push_back({s, code, std::string((const char *)in, in_size), connected});
    if (wsaioctl_answer_error == 0)
        return 0;
    pending_socket_error = wsaioctl_answer_error;
    return -1;
}

static wsaioctl_fn finding_recorder()
{
    ++wsaioctl_finds;
    return recording_wsaioctl;
}

static int socket_error_after_ask()
{
    int error = pending_socket_error;
    pending_socket_error = 0;
    return error ? error : before.socket_last_error();
}

// Shares before.socket_last_error with use_failing_exchange, so only one of the two can be
// installed at a time.
void use_recording_wsaioctl()
{
    wsaioctl_asks.clear();
    wsaioctl_finds = 0;
    wsaioctl_answer_error = 0;
    pending_socket_error = 0;
    before.socket_last_error = platform.socket_last_error;
    platform.find_wsaioctl = finding_recorder;
    platform.socket_last_error = socket_error_after_ask;
}

// ---- the links' exchanges

exchange_plan exchange_faults;
int exchanges;

// What the next wait for a reply, and the receive after it, are to give.
enum planned_reply { NO_PLAN, REPLY_ANSWER, REPLY_CLOSED, REPLY_TIMEOUT };
// Set by planned_send and used up by the wait or receive that follows, so one send plans at most
// one reply.
static planned_reply next_reply = NO_PLAN;
static bool reply_ready;  // the wait just said the planned reply is there
static int failed_send_error;

static bool take_failure()
{
    if (exchange_faults.failures_left <= 0)
        return false;
    // Counted before the hook runs, so on_failure can set a new number of failures.
    --exchange_faults.failures_left;
    if (exchange_faults.on_failure)
        exchange_faults.on_failure();
    return true;
}

// No bytes leave here. A timeout or a closed link (failure 0) lets the send succeed and shows up
// only at the reply; other failures make the send itself return -1. on_send runs before the plan
// is read, so it can still change this exchange.
static int planned_send(uintptr_t, const void *, int length)
{
    ++exchanges;
    if (exchange_faults.on_send)
        exchange_faults.on_send();
    next_reply = REPLY_ANSWER;
    if (!take_failure())
        return length;
    switch (exchange_faults.failure) {
    case LINK_TIMEOUT:
        next_reply = REPLY_TIMEOUT;
        return length;
    case 0:
        next_reply = REPLY_CLOSED;
        return length;
    }
    next_reply = NO_PLAN;
    failed_send_error = exchange_faults.failure == LINK_NET_ERROR ? PLATFORM_SOCKET_NET_DOWN
                                                                  : 10004;  // WSAEINTR
    return -1;
}

// A wait of 0 ms is the check before the next request: the plan of the
// last send (one that wanted no reply) is over.
static int planned_wait(uintptr_t s, bool for_write, unsigned ms)
{
    reply_ready = false;
    if (ms == 0)
        next_reply = NO_PLAN;
    if (for_write || next_reply == NO_PLAN)
        return before.socket_wait(s, for_write, ms);
    if (next_reply == REPLY_TIMEOUT) {
        next_reply = NO_PLAN;
        return 0;
    }
    // next_reply stays set, because planned_recv needs it to choose between the answer and a
    // close.
    reply_ready = true;
    return 1;
}

static int planned_recv(uintptr_t s, void *buffer, int size)
{
    planned_reply reply = next_reply;
    bool ready = reply_ready;
    next_reply = NO_PLAN;
    reply_ready = false;
    // Without a planned wait just before it, the receive goes to the real socket.
    if (!ready)
        return before.recv(s, buffer, size);
    if (reply != REPLY_ANSWER)
        return 0;
    // An answer longer than the buffer is cut and the rest is dropped: 20 bytes into a buffer of
    // 16 give 16, and the plan is then over.
    int n = (int)exchange_faults.answer.size() < size ? (int)exchange_faults.answer.size() : size;
    memcpy(buffer, exchange_faults.answer.data(), n);
    return n;
}

static int error_after_send()
{
    int error = failed_send_error;
    failed_send_error = 0;
    return error ? error : before.socket_last_error();
}

void use_failing_exchange()
{
    exchange_faults = exchange_plan();
    exchanges = 0;
    next_reply = NO_PLAN;
    reply_ready = false;
    failed_send_error = 0;
    before.send = platform.send;
    before.socket_wait = platform.socket_wait;
    before.recv = platform.recv;
    before.socket_last_error = platform.socket_last_error;
    platform.send = planned_send;
    platform.socket_wait = planned_wait;
    platform.recv = planned_recv;
    platform.socket_last_error = error_after_send;
}
