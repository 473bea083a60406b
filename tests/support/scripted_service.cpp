#include "support/scripted_service.h"

#include <string.h>

#include "link/link.h"
#include "platform/platform.h"

service_record service;
unsigned long service_clock_ms;

namespace {

enum {
    FIRST_SOCKET = 100,
    SOCKETS_KEPT = 256,  // the link of each socket, by its number modulo this
    ERROR_REFUSED = 10061,  // WSAECONNREFUSED
    ERROR_OTHER = 10004,    // WSAEINTR: outside the network errors
};

const uint8_t *script;
size_t script_size, script_pos;
const uint8_t *chunk;  // the rest of the chunk being received
size_t chunk_left;
uintptr_t next_socket;
int link_of[SOCKETS_KEPT];  // 0 scale, 1 display
int last_error;

// What the next receive of the socket will meet, as its wait found it;
// WAIT_FAILED: the wait itself fails.
enum outcome { NOTHING, DATA, CLOSED, FAILED, WAIT_FAILED };
outcome pending = NOTHING;
int pending_error;

bool next_word(unsigned *word)
{
    if (script_pos + 2 > script_size)
        return false;
    *word = script[script_pos] | (unsigned)script[script_pos + 1] << 8;
    return true;
}

// Takes the next event when it is the code given.
bool take_code(int code)
{
    unsigned word;
    if (!next_word(&word) || word < EVENT_CODE || (int)(word % 8) != code)
        return false;
    script_pos += 2;
    return true;
}

// Starts the chunk whose length word is at script_pos.
void start_chunk(unsigned word)
{
    script_pos += 2;
    size_t n = word < script_size - script_pos ? word : script_size - script_pos;
    chunk = script + script_pos;
    chunk_left = n;
    script_pos += n;
}

outcome fail_with(int error)
{
    pending_error = error;
    return FAILED;
}

// What a wait for a reply meets: the next chunk, or the first failure event
// (a send, open or "already" event met here is passed over).
outcome next_for_receive()
{
    while (chunk_left == 0) {
        unsigned word;
        if (!next_word(&word))
            return NOTHING;
        if (word < EVENT_CODE) {
            start_chunk(word);
            continue;  // an empty chunk sends nothing
        }
        script_pos += 2;
        switch (word % 8) {
        case EV_CLOSED:
            return CLOSED;
        case 1:
            return WAIT_FAILED;
        case 4:
            return fail_with(ERROR_OTHER);
        case 2:
            return fail_with(PLATFORM_SOCKET_NET_DOWN);
        case 3:
            return NOTHING;
        }
    }
    return DATA;
}

// What the check before a send meets: only what the script says already
// waits (an event 7 and the chunk, close or error after it).
outcome next_for_check()
{
    while (chunk_left == 0) {
        unsigned word, next;
        if (!next_word(&word) || word < EVENT_CODE || word % 8 != EV_ALREADY)
            return NOTHING;
        script_pos += 2;
        if (!next_word(&next))
            return NOTHING;
        if (next < EVENT_CODE) {
            start_chunk(next);
            continue;
        }
        script_pos += 2;
        int code = (int)(next % 8);
        if (code == EV_CLOSED)
            return CLOSED;
        if (code == 2)
            return fail_with(PLATFORM_SOCKET_NET_DOWN);
        if (code == 1)
            return WAIT_FAILED;
        if (code == 4)
            return fail_with(ERROR_OTHER);
        // a time-out or another event: nothing waits because of it
    }
    return DATA;
}

bool sockets_start()
{
    return true;
}

uintptr_t socket_open()
{
    return next_socket++;
}

void socket_close(uintptr_t) {}

bool socket_set_blocking(uintptr_t, bool)
{
    return true;
}

int socket_connect(uintptr_t s, const char *, int port)
{
    ++service.opens;
    if (take_code(EV_OPEN_FAILS)) {
        last_error = ERROR_REFUSED;
        return -1;
    }
    link_of[s % SOCKETS_KEPT] = port == SCALE_PORT ? 0 : 1;
    return 0;
}

// What the link layer makes of the outcome, for the record.
int link_result(outcome o)
{
    switch (o) {
    case NOTHING:
        return LINK_TIMEOUT;
    case DATA:
        return (int)chunk_left;
    case CLOSED:
        return 0;
    case WAIT_FAILED:
        return LINK_ERROR;
    case FAILED:
        break;
    }
    return pending_error == PLATFORM_SOCKET_NET_DOWN ? LINK_NET_ERROR : LINK_ERROR;
}

int socket_wait(uintptr_t, bool for_write, unsigned ms)
{
    if (for_write)
        return 1;
    bool check = ms == 0;
    pending = check ? next_for_check() : next_for_receive();
    if (!check) {
        ++service.receives;
        service.last_receive = link_result(pending);
    }
    switch (pending) {
    case NOTHING:
        service_clock_ms += ms;
        return 0;
    case WAIT_FAILED:
        pending = NOTHING;
        last_error = ERROR_OTHER;
        return -1;
    default:
        return 1;
    }
}

int socket_error(uintptr_t)
{
    return 0;
}

int send(uintptr_t s, const void *data, int length)
{
    if (service.sends < MAX_RECORDED) {
        sent_request &r = service.requests[service.sends];
        r.link = link_of[s % SOCKETS_KEPT];
        r.length = length;
        memcpy(r.bytes, data, length < RECORDED_SIZE ? length : RECORDED_SIZE);
    }
    ++service.sends;
    if (take_code(EV_SEND_FAILS)) {
        last_error = PLATFORM_SOCKET_NET_DOWN;
        return -1;
    }
    ++service.delivered;
    return length;
}

int recv(uintptr_t, void *buffer, int size)
{
    outcome o = pending;
    pending = NOTHING;
    if (o == CLOSED)
        return 0;
    if (o == FAILED) {
        last_error = pending_error;
        return -1;
    }
    if (o != DATA || size <= 0)
        return 0;
    size_t n = chunk_left < (size_t)size ? chunk_left : (size_t)size;
    memcpy(buffer, chunk, n);
    chunk += n;
    chunk_left -= n;
    return (int)n;
}

int socket_last_error()
{
    return last_error;
}

wsaioctl_fn find_wsaioctl()
{
    return nullptr;
}

unsigned long tick_count()
{
    return service_clock_ms;
}

void sleep_ms(unsigned ms)
{
    service_clock_ms += ms;
}

}  // namespace

void service_start(const uint8_t *data, size_t size)
{
    script = data;
    script_size = size;
    script_pos = 0;
    chunk = nullptr;
    chunk_left = 0;
    pending = NOTHING;
    next_socket = FIRST_SOCKET;
    memset(&service, 0, sizeof service);
    service.last_receive = NO_RECEIVE;
    service_clock_ms = CLOCK_START;
    scale_link = 0;
    display_link = 0;
}

void use_scripted_service()
{
    platform.sockets_start = sockets_start;
    platform.socket_open = socket_open;
    platform.socket_close = socket_close;
    platform.socket_set_blocking = socket_set_blocking;
    platform.socket_connect = socket_connect;
    platform.socket_wait = socket_wait;
    platform.socket_error = socket_error;
    platform.send = send;
    platform.recv = recv;
    platform.socket_last_error = socket_last_error;
    platform.find_wsaioctl = find_wsaioctl;
    platform.tick_count = tick_count;
    platform.sleep_ms = sleep_ms;
}
