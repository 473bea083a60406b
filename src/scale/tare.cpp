// The tare commands: clear the tare, preset a tare, tare the present load.
#include <string.h>

#include "TARN_Interface.h"
#include "calls/call_lock.h"
#include "local/trace.h"
#include "link/link.h"
#include "scale/scale.h"

std::atomic<int> last_tare_error(0);

// The scale's statuses and the text each command passes for it; status 4
// (a refused preset) has no text of its own.
struct tare_status {
    int status;
    const char *clear_tare;
    const char *set_tare_bykey;
};

static const tare_status tare_statuses[] = {
    {-1, "clear_tare,COM Transfer Err-1", "set_tare_bykey,COM Transfer Err-1"},
    {-2, "clear_tare,WGBUS Err-2", "set_tare_bykey,WGBUS Err-2"},
    {-3, "clear_tare,WGBUS Err-3", "set_tare_bykey,WGBUS Err-3"},
    {1, "clear_tare,disable,Err1,outside of law",
     "set_tare_bykey,disable,Err1,outside of law"},
    {2, "clear_tare,Err2 load", "set_tare_bykey,Err2 load"},
    {3, "clear_tare,Err3 overload", "set_tare_bykey Err3 overload"},
    {5, "clear_tare,Err5 Data err", "set_tare_bykey,Err5 Data err"},
};
static const tare_status unknown_status = {0, "clear_tare,Unknow Err",
                                           "set_tare_bykey,Unknow Err"};

static const tare_status &find_status(int status)
{
    for (const tare_status &s : tare_statuses)
        if (s.status == status)
            return s;
    return unknown_status;
}

static void trace_status(uint8_t cmd_no, int status)
{
    const tare_status &s = find_status(status);
    if (cmd_no == CMD_CLEAR_TARE)
        trace_text(s.clear_tare);
    else if (cmd_no == CMD_SET_TARE_BYKEY)
        trace_text(s.set_tare_bykey);
}

static int tare_failed(int code)
{
    last_tare_error = code;
    return code;
}

// reply_text: from reply byte 8 up to its first NUL, which the zeroed
// buffer puts at the latest right after the frame; copied without one.
static void copy_reply_text(char *buffer)
{
    const unsigned char *text = socket_recvbuf + REPLY_TEXT;
    size_t limit = SOCKET_BUF_SIZE - REPLY_TEXT;
    const void *nul = memchr(text, 0, limit);
    memcpy(buffer, text, nul ? (size_t)((const unsigned char *)nul - text) : limit);
}

// One tare command once the link is known to be up.
static int tare_exchange(uint8_t cmd_no, int package_length, const void *payload,
                         char *buffer)
{
    build_request(cmd_no, package_length, payload);
    int n = scale_exchange(cmd_no);
    if (n == EXCHANGE_RECONNECT_FAILED)
        return tare_failed(-8);
    if (n < 1)
        return tare_failed(-9);
    if (!check_reply(n, cmd_no)) {
        last_tare_error = -9;
        trace_bad_reply(n, cmd_no);
        return -9;
    }
    int status = reply_int16(REPLY_PAYLOAD);
    if (status != 0) {
        last_tare_error = status;
        trace_status(cmd_no, status);
        return status;
    }
    copy_reply_text(buffer);
    return RC_OK;
}

static bool tare_link_up()
{
    if (ensure_scale_link() >= 0)
        return true;
    last_tare_error = -8;
    trace_text("init err");
    return false;
}

int TARN_CDECL clear_tare(char *buffer)
{
    calls_held scale(SCALE_CALLS, TARE_CALL);
    if (!scale.held())
        return tare_failed(-8);  // as when the waits of an exchange run out
    if (!buffer)
        return tare_failed(RC_FAIL);
    if (!tare_link_up())
        return -8;
    return tare_exchange(CMD_CLEAR_TARE, LEN_CLEAR_TARE, NULL, buffer);
}

int TARN_CDECL set_tare_bykey(char *buffer)
{
    calls_held scale(SCALE_CALLS, TARE_CALL);
    if (!scale.held())
        return tare_failed(-8);  // as when the waits of an exchange run out
    if (!buffer)
        return tare_failed(RC_FAIL);
    if (!tare_link_up())
        return -8;
    return tare_exchange(CMD_SET_TARE_BYKEY, LEN_SET_TARE_BYKEY, NULL, buffer);
}

int TARN_CDECL send_pre_tare(char *buffer)
{
    calls_held scale(SCALE_CALLS, TARE_CALL);
    if (!scale.held())
        return tare_failed(-8);  // as when the waits of an exchange run out
    if (!buffer)
        return tare_failed(RC_FAIL);
    if (!tare_link_up())
        return -8;
    if (buffer[0] == '\0')
        return clear_tare(buffer);
    int32_t value;
    if (!preset_value(buffer, &value))
        return tare_failed(RC_FAIL);  // would be an infinity or a wrapped tare
    if (value == 0)
        return clear_tare(buffer);
    uint32_t v = (uint32_t)value;
    const unsigned char payload[4] = {(unsigned char)v, (unsigned char)(v >> 8),
                                      (unsigned char)(v >> 16), (unsigned char)(v >> 24)};
    return tare_exchange(CMD_SEND_PRE_TARE, LEN_SEND_PRE_TARE, payload, buffer);
}
