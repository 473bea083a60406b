// Request and reply frames, and the exchange with the scale service.
#include <string.h>

#include "calls/call_lock.h"
#include "platform/platform.h"
#include "local/trace.h"
#include "link/link.h"
#include "scale/scale.h"

unsigned char socket_sendbuf[SOCKET_BUF_SIZE];
unsigned char socket_recvbuf[SOCKET_BUF_SIZE];

static unsigned read_u16(const unsigned char *p)
{
    return p[0] | (unsigned)p[1] << 8;
}

frame_header read_header(const unsigned char *frame)
{
    frame_header h;
    h.frame_head = (uint16_t)read_u16(frame);
    h.cmd_no = frame[2];
    h.package_length = (uint16_t)read_u16(frame + 3);
    h.reserved = frame[5];
    return h;
}

int reply_int16(int offset)
{
    return (int16_t)read_u16(socket_recvbuf + offset);
}

void build_request(uint8_t cmd_no, int package_length, const void *payload)
{
    memset(socket_recvbuf, 0, sizeof socket_recvbuf);
    unsigned char *p = socket_sendbuf;
    p[0] = 2;
    p[1] = 0;
    p[2] = cmd_no;
    p[3] = (unsigned char)(package_length & 0xFF);
    p[4] = (unsigned char)(package_length >> 8);
    p[5] = 0;
    if (package_length > FRAME_OVERHEAD)
        memcpy(p + FRAME_HEADER_SIZE, payload, package_length - FRAME_OVERHEAD);
    p[package_length - 2] = 0x0D;
    p[package_length - 1] = 0x0A;
}

static int request_length()
{
    return read_header(socket_sendbuf).package_length;
}

// Where the check before a send puts what it finds: stale bytes go to the
// trace as dumps and are discarded.
static unsigned char stale_bytes[SOCKET_BUF_SIZE];

// Bytes that wait on the link before the request goes out can never be its
// reply (a late or a doubled answer to an earlier one), and a link that the
// service has closed meanwhile would swallow the request: it is opened again
// first, so the request reaches the service as it is now.
static bool link_ready_for_request()
{
    if (link_drain(&scale_link, stale_bytes, sizeof stale_bytes, trace_hook))
        return true;
    link_close(&scale_link);
    return ensure_scale_link() >= 0;
}

// What is left of the scale call's time, and at most one receive's wait;
// 0 once the time is up.
static unsigned wait_left()
{
    unsigned long spent = platform.tick_count() - call_entered(SCALE_CALLS);
    if (spent >= SCALE_CALL_MS)
        return 0;
    unsigned long left = SCALE_CALL_MS - spent;
    return left < LINK_RECEIVE_TIMEOUT_MS ? (unsigned)left
                                          : (unsigned)LINK_RECEIVE_TIMEOUT_MS;
}

// The bytes received for one request, frames end to end as the stream
// brings them: the largest frame (a whole socket_recvbuf) and the start of
// the next always fit.
static unsigned char frame_stream[2 * SOCKET_BUF_SIZE];

enum { FRAME_INCOMPLETE = 0, FRAME_IMPOSSIBLE = -1 };

// Passes over the whole frames of other commands at the start of the
// stream. The length of the frame of cmd_no once it is whole, which is then
// in socket_recvbuf; FRAME_INCOMPLETE; or FRAME_IMPOSSIBLE for a head whose
// length no frame of the protocol has.
static int next_frame(uint8_t cmd_no, int &held)
{
    while (held >= FRAME_HEADER_SIZE) {
        frame_header h = read_header(frame_stream);
        int length = h.package_length;
        if (length < FRAME_OVERHEAD || length > SOCKET_BUF_SIZE)
            return FRAME_IMPOSSIBLE;
        if (held < length)
            return FRAME_INCOMPLETE;
        if (h.cmd_no == cmd_no) {
            memcpy(socket_recvbuf, frame_stream, length);
            return length;
        }
        held -= length;
        memmove(frame_stream, frame_stream + length, held);
    }
    return FRAME_INCOMPLETE;
}

// Receives until the frame of cmd_no is whole, starting from the `held`
// bytes the first receive brought.
static int read_reply(uint8_t cmd_no, int held)
{
    for (;;) {
        int n = next_frame(cmd_no, held);
        if (n > 0)
            return n;
        if (n == FRAME_IMPOSSIBLE) {
            n = held < SOCKET_BUF_SIZE ? held : SOCKET_BUF_SIZE;
            memcpy(socket_recvbuf, frame_stream, n);
            return n;
        }
        unsigned wait_ms = wait_left();
        if (wait_ms == 0)
            return EXCHANGE_RECEIVE_FAILED;
        int received = link_receive_within(&scale_link, frame_stream + held,
                                           sizeof frame_stream - held, wait_ms);
        if (received < 1)
            return EXCHANGE_RECEIVE_FAILED;
        trace_received(frame_stream + held, received);
        held += received;
    }
}

// One send of the request and the first receive of its reply. After a
// failure (nothing arrived in time, or the link failed) the link is closed
// and reopened and the same request sent again, LINK_SEND_ATTEMPTS sends in
// all: a service that accepts connections but never answers would otherwise
// hold the caller for good.
static int send_with_resend()
{
    for (int attempt = 1;; ++attempt) {
        unsigned wait_ms = wait_left();
        if (wait_ms == 0)
            return EXCHANGE_RECONNECT_FAILED;
        trace_sent(socket_sendbuf, request_length());
        int n = link_exchange(&scale_link, socket_sendbuf, request_length(), 1, frame_stream,
                              sizeof frame_stream, wait_ms);
        if (n >= 1) {
            trace_received(frame_stream, n);
            return n;
        }
        link_close(&scale_link);
        if (attempt == LINK_SEND_ATTEMPTS || ensure_scale_link() < 0)
            return EXCHANGE_RECONNECT_FAILED;
    }
}

int scale_exchange(uint8_t cmd_no)
{
    if (!link_ready_for_request())
        return EXCHANGE_RECONNECT_FAILED;
    int n = send_with_resend();
    if (n >= 1)
        n = read_reply(cmd_no, n);
    if (n == EXCHANGE_RECEIVE_FAILED || (n >= 1 && !check_reply(n, cmd_no)))
        link_close(&scale_link);
    return n;
}

int scale_send_only()
{
    if (!link_ready_for_request())
        return EXCHANGE_RECONNECT_FAILED;
    for (int attempt = 1;; ++attempt) {
        trace_sent(socket_sendbuf, request_length());
        if (link_exchange(&scale_link, socket_sendbuf, request_length(), 0, NULL, 0) >= 0)
            return SEND_DELIVERED;
        link_close(&scale_link);
        if (attempt == LINK_SEND_ATTEMPTS || ensure_scale_link() < 0)
            return EXCHANGE_RECONNECT_FAILED;
    }
}

bool check_reply(int n, uint8_t cmd_no)
{
    if (n < FRAME_OVERHEAD || n > SOCKET_BUF_SIZE)
        return false;
    frame_header h = read_header(socket_recvbuf);
    return n == h.package_length && h.cmd_no == cmd_no && socket_recvbuf[n - 2] == 0x0D &&
           socket_recvbuf[n - 1] == 0x0A;
}

struct bad_reply_texts {
    uint8_t cmd_no;
    const char *first;
    const char *cmd_text;
};

static const bad_reply_texts bad_reply_table[] = {
    {CMD_READ_BASEINFO, "read_baseinfo err -9", "p_frame_header_recv->cmd_no!=0x90"},
    {CMD_SEND_ZERO, "send_zero err -9", "p_frame_header_recv->cmd_no!=0x91"},
    {CMD_SEND_PRE_TARE, "send_pre_tare err -9", "p_frame_header_recv->cmd_no!=0x92"},
    {CMD_SET_TARE_BYKEY, "set_tare_bykey err -9", "p_frame_header_recv->cmd_no!=0x93"},
    {CMD_CLEAR_TARE, "clear_tare err -9", "p_frame_header_recv->cmd_no!=0x94"},
};

static const bad_reply_texts *bad_reply_texts_of(uint8_t cmd_no)
{
    for (const bad_reply_texts &t : bad_reply_table)
        if (t.cmd_no == cmd_no)
            return &t;
    return NULL;
}

// Byte i of the reply, or -1 for a place outside the buffer (never read).
static int recv_byte(int i)
{
    return i >= 0 && i < SOCKET_BUF_SIZE ? socket_recvbuf[i] : -1;
}

void trace_bad_reply(int n, uint8_t cmd_no)
{
    const bad_reply_texts *texts = bad_reply_texts_of(cmd_no);
    if (!texts)
        return;
    frame_header h = read_header(socket_recvbuf);
    trace_text(texts->first);
    if (n <= 0)
        trace_text("n<=0");
    if (n != h.package_length)
        trace_text("n!=p_frame_header_recv->package_length");
    if (h.cmd_no != cmd_no) {
        trace_text(texts->cmd_text);
        trace_hook((const char *)socket_recvbuf + 2, 1);
    }
    if (n < 2 || recv_byte(n - 2) != 0x0D)
        trace_text("socket_recvbuf[n-2]!=0x0D");
    if (recv_byte(n - 1) != 0x0A)
        trace_text("socket_recvbuf[n-1]!=0x0A");
    if (n > 0)
        trace_hook((const char *)socket_recvbuf, n < SOCKET_BUF_SIZE ? n : SOCKET_BUF_SIZE);
}
