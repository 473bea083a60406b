// read_baseinfo, send_zero and switch_resolution: one exchange each.
#include <string.h>

#include "TARN_Interface.h"
#include "calls/call_lock.h"
#include "local/trace.h"
#include "link/link.h"
#include "scale/scale.h"

enum {
    BASEINFO_OK = 6,  // reply byte: 1 on success
    BASEINFO = 7,     // the 64 bytes of base information
    BASEINFO_SIZE = 64,
};

int TARN_CDECL read_baseinfo(char *info)
{
    calls_held scale(SCALE_CALLS);
    if (!scale.held() || !info || ensure_scale_link() < 0)
        return RC_FAIL;
    static const unsigned char payload[2] = {0, 0};
    build_request(CMD_READ_BASEINFO, LEN_READ_BASEINFO, payload);
    int n = scale_exchange(CMD_READ_BASEINFO);
    if (n < 1)
        return RC_FAIL;
    if (!check_reply(n, CMD_READ_BASEINFO)) {
        trace_bad_reply(n, CMD_READ_BASEINFO);
        return RC_FAIL;
    }
    if (socket_recvbuf[BASEINFO_OK] != 1)
        return RC_FAIL;
    // 64 bytes whatever the reply's length: a short reply gives its CR LF
    // and the zeros after it.
    memcpy(info, socket_recvbuf + BASEINFO, BASEINFO_SIZE);
    return RC_OK;
}

struct status_text {
    int status;
    const char *text;
};

// One status a line.
// clang-format off
static const status_text send_zero_texts[] = {
    {1, "send_zero err,notstable"},
    {2, "send_zero err,load"},
    {3, "send_zero err,overload"},
    {-1, "send_zero err=-1"},
    {-2, "send_zero,WGBUS Err-2"},
    {-3, "send_zero,WGBUS Err-3"},
};
// clang-format on

int TARN_CDECL send_zero(void)
{
    calls_held scale(SCALE_CALLS);
    if (!scale.held())
        return -8;  // as when the waits of an exchange run out
    if (ensure_scale_link() < 0) {
        trace_text("init err");
        return -8;
    }
    build_request(CMD_SEND_ZERO, LEN_SEND_ZERO, NULL);
    int n = scale_exchange(CMD_SEND_ZERO);
    if (n == EXCHANGE_RECONNECT_FAILED)
        return -8;
    if (n < 1)
        return -9;
    if (!check_reply(n, CMD_SEND_ZERO)) {
        trace_bad_reply(n, CMD_SEND_ZERO);
        return -9;
    }
    int status = reply_int16(REPLY_PAYLOAD);
    if (status == 0)
        return RC_OK;
    for (const status_text &t : send_zero_texts)
        if (t.status == status)
            trace_text(t.text);
    // Returned as the scale sent it, even where it equals one of our codes.
    return status;
}

int TARN_CDECL switch_resolution(int value)
{
    calls_held scale(SCALE_CALLS);
    if (!scale.held() || ensure_scale_link() < 0)
        return RC_FAIL;
    unsigned low = (unsigned)value & 0xFFFF;
    const unsigned char payload[2] = {(unsigned char)(low & 0xFF), (unsigned char)(low >> 8)};
    build_request(CMD_SWITCH_RESOLUTION, LEN_SWITCH_RESOLUTION, payload);
    return scale_send_only() == SEND_DELIVERED ? RC_OK : RC_FAIL;
}
