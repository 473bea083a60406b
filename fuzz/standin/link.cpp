// The link layer without Winsock: every open, send and receive is answered
// from the fuzz input's script (see service.h).
#include <string.h>

#include "link/link.h"
#include "standin/service.h"

service_record service;
unsigned long service_clock_ms;

enum { SCALE_SOCKET = 100, DISPLAY_SOCKET = 200 };

static const uint8_t *script;
static size_t script_size, script_pos;
static const uint8_t *chunk;  // the rest of the chunk being received
static size_t chunk_left;

void service_start(const uint8_t *data, size_t size)
{
    script = data;
    script_size = size;
    script_pos = 0;
    chunk = nullptr;
    chunk_left = 0;
    memset(&service, 0, sizeof service);
    service.last_receive = NO_RECEIVE;
    service_clock_ms = CLOCK_START;
    scale_link = 0;
    display_link = 0;
}

static bool next_word(unsigned *word)
{
    if (script_pos + 2 > script_size)
        return false;
    *word = script[script_pos] | (unsigned)script[script_pos + 1] << 8;
    return true;
}

// Takes the next event when it is the code given.
static bool take_code(int code)
{
    unsigned word;
    if (!next_word(&word) || word < EVENT_CODE || (int)(word % 8) != code)
        return false;
    script_pos += 2;
    return true;
}

bool winsock_startup()
{
    return true;
}

bool link_open(link_slot *slot, const char *, int port)
{
    *slot = 0;
    ++service.opens;
    if (take_code(EV_OPEN_FAILS))
        return false;
    *slot = port == SCALE_PORT ? SCALE_SOCKET : DISPLAY_SOCKET;
    return true;
}

void link_close(link_slot *slot)
{
    *slot = 0;
}

int link_send(link_slot *slot, const void *data, int length)
{
    if (!link_slot_valid(*slot))
        return LINK_NOT_CONNECTED;
    if (service.sends < MAX_RECORDED) {
        sent_request &r = service.requests[service.sends];
        r.link = *slot == SCALE_SOCKET ? 0 : 1;
        r.length = length;
        memcpy(r.bytes, data, length < RECORDED_SIZE ? length : RECORDED_SIZE);
    }
    ++service.sends;
    if (take_code(EV_SEND_FAILS))
        return LINK_NET_ERROR;
    ++service.delivered;
    return length;
}

static int receive(void *buffer, unsigned size);

static int timed_receive(link_slot *slot, void *buffer, unsigned size, unsigned wait_ms)
{
    if (!link_slot_valid(*slot))
        return LINK_NOT_CONNECTED;
    ++service.receives;
    service.last_receive = receive(buffer, size);
    if (service.last_receive == LINK_TIMEOUT)
        service_clock_ms += wait_ms;
    return service.last_receive;
}

int link_receive(link_slot *slot, void *buffer, unsigned size)
{
    return timed_receive(slot, buffer, size, LINK_RECEIVE_TIMEOUT_MS);
}

int link_receive_within(link_slot *slot, void *buffer, unsigned size, unsigned wait_ms)
{
    return timed_receive(slot, buffer, size, wait_ms);
}

// Starts the chunk whose length word is at script_pos.
static void start_chunk(unsigned word)
{
    script_pos += 2;
    size_t n = word < script_size - script_pos ? word : script_size - script_pos;
    chunk = script + script_pos;
    chunk_left = n;
    script_pos += n;
}

// A close or a failed receive: as the real receive, which clears the buffer
// once the socket is readable.
static int failure(int code, void *buffer, unsigned size)
{
    if (code == EV_CLOSED || code == 2 || code == 4)
        memset(buffer, 0, size);
    return code == EV_CLOSED ? 0 : -code;
}

static int take_chunk(void *buffer, unsigned size)
{
    size_t n = chunk_left < size ? chunk_left : size;
    memset(buffer, 0, size);
    memcpy(buffer, chunk, n);
    chunk += n;
    chunk_left -= n;
    return (int)n;
}

// As the real receive: a receive that finds something to read clears the
// whole buffer first, a time-out leaves it as it was.
static int receive(void *buffer, unsigned size)
{
    while (chunk_left == 0) {
        unsigned word;
        if (!next_word(&word))
            return LINK_TIMEOUT;
        if (word < EVENT_CODE) {
            start_chunk(word);
            continue;  // an empty chunk sends nothing
        }
        script_pos += 2;
        int code = (int)(word % 8);
        if (code <= 4)
            return failure(code, buffer, size);
        // a send, open or "already" event met here is passed over
    }
    return take_chunk(buffer, size);
}

// The real check: what waits is received and dumped, LINK_DRAIN_RECEIVES
// receives at most; a close or an error met says the link is gone.
bool link_drain(link_slot *slot, void *buffer, unsigned size,
                void (*dump)(const char *bytes, int length))
{
    if (!link_slot_valid(*slot))
        return false;
    for (int i = 0; i < LINK_DRAIN_RECEIVES; ++i) {
        if (chunk_left == 0) {
            unsigned word, next;
            if (!next_word(&word) || word < EVENT_CODE || word % 8 != EV_ALREADY)
                return true;  // nothing waits
            script_pos += 2;
            if (!next_word(&next))
                return true;
            if (next < EVENT_CODE) {
                start_chunk(next);
                if (chunk_left == 0)
                    continue;
            } else {
                script_pos += 2;
                int code = (int)(next % 8);
                if (code <= 4 && code != 3) {  // a time-out: nothing waits
                    failure(code, buffer, size);
                    return false;
                }
                continue;
            }
        }
        int received = take_chunk(buffer, size);
        if (dump)
            dump((const char *)buffer, received);
    }
    return true;
}

void pump_messages() {}
