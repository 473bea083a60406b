// read_standard: the weight and the tare, with the scale's status bits, as
// a short text.
#include <float.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "TARN_Interface.h"
#include "calls/call_lock.h"
#include "platform/platform.h"
#include "local/trace.h"
#include "link/link.h"
#include "scale/fp_masked.h"
#include "scale/scale.h"

enum {
    WEIGHT_FIELD = 9,
    TARE_FIELD = 19,
    STATUS_BIT_6 = 2,  // reply byte 6 holds 1
    STATUS_BIT_7 = 1,  // reply byte 7 holds 1
    TRACE_TEXT_SIZE = 64,
    READING_TEXT_SIZE = 32,  // the longest text a caller takes, and more
};

// The two bracket marks of the GB2312 box-drawing row that the scale puts
// in the weight field in place of a number, with the reading text of each.
static const char UPPER_MARK[] = "\xA9\xB3";
static const char LOWER_MARK[] = "\xA9\xBB";
static const char UPPER_MARK_TEXT[] = "\xA9\xB3\xA9\xA5\xA9\xB7 P%07.4f";
static const char LOWER_MARK_TEXT[] = "\xA9\xBB\xA9\xA5\xA9\xBF P%07.4f";

// A field of the reply: from its first byte up to its first NUL, and at the
// latest to the end of socket_recvbuf.
struct field {
    const char *text;
    size_t length;
};

static field reply_field(int offset)
{
    const char *text = (const char *)socket_recvbuf + offset;
    size_t limit = SOCKET_BUF_SIZE - offset;
    const void *nul = memchr(text, 0, limit);
    return {text, nul ? (size_t)((const char *)nul - text) : limit};
}

static bool field_has(const field &f, const char *bytes, size_t n)
{
    for (size_t i = 0; i + n <= f.length; ++i)
        if (memcmp(f.text + i, bytes, n) == 0)
            return true;
    return false;
}

static double field_number(const field &f)
{
    return text_to_number(f.text, f.length);
}

// The tare goes through single precision, as the scale reports it. A value
// beyond the float range is kept as it is: its text never fits a reading.
static double single_precision(double v)
{
    if (!(fabs(v) <= FLT_MAX))
        return v;
    volatile float stored = (float)v;
    return stored;
}

static char status_byte()
{
    int status = 0;
    if (socket_recvbuf[7] == 1)
        status += STATUS_BIT_7;
    if (socket_recvbuf[6] == 1)
        status += STATUS_BIT_6;
    if (socket_recvbuf[8] == 1)
        status += READING_STATUS_TARE;  // reply byte 8 holds 1
    return (char)status;
}

// The texts are formatted into a local buffer first and reach the caller
// only when they fit: these return the length, or -1. Infinities are
// refused too; their text differs between C runtimes.
static int format_weight(char *text, double weight, double tare)
{
    if (!isfinite(weight) || !isfinite(tare))
        return -1;
    return snprintf(text, READING_TEXT_SIZE, "%07.4fP%07.4f", weight, tare);
}

static int format_mark(char *text, const char *mark_text, double tare)
{
    if (!isfinite(tare))
        return -1;
    return snprintf(text, READING_TEXT_SIZE, mark_text, tare);
}

static void trace_cost(const char *format, unsigned long t0)
{
    char text[TRACE_TEXT_SIZE];
    snprintf(text, sizeof text, format, (int)(platform.tick_count() - t0));
    trace_text(text);
}

// The reading of the valid reply in socket_recvbuf.
static int take_reading(char *reading, int max_text)
{
    fp_masked masked;
    field weight = reply_field(WEIGHT_FIELD);
    double tare = single_precision(field_number(reply_field(TARE_FIELD)));
    char text[READING_TEXT_SIZE];
    int length = 0, result = RC_OK;
    if (field_has(weight, ".", 1)) {
        length = format_weight(text, field_number(weight), tare);
    } else if (field_has(weight, UPPER_MARK, 2)) {
        length = format_mark(text, UPPER_MARK_TEXT, tare);
        result = -2;
    } else if (field_has(weight, LOWER_MARK, 2)) {
        length = format_mark(text, LOWER_MARK_TEXT, tare);
        result = -1;
    } else {
        text[0] = '\0';  // no number: an empty text, so that no earlier one is read
    }
    if (length < 0 || length > max_text)
        return RC_FAIL;
    reading[0] = status_byte();
    memcpy(reading + 1, text, length + 1);
    return result;
}

int read_reading(char *reading, int max_text)
{
    unsigned long t0 = platform.tick_count();
    if (ensure_scale_link() < 0) {
        trace_cost("read_standard conn fail,cost %d ms!\n", t0);
        return RC_FAIL;
    }
    build_request(CMD_READ_STANDARD, LEN_READ_STANDARD, NULL);
    int n = scale_exchange(CMD_READ_STANDARD);
    if (n < 1)
        return RC_FAIL;
    if (!check_reply(n, CMD_READ_STANDARD)) {
        trace_cost("data error1,cost %d ms!\n", t0);
        return RC_FAIL;
    }
    return take_reading(reading, max_text);
}

int TARN_CDECL read_standard(char *reading)
{
    if (!reading)
        return RC_FAIL;
    // Entered while another thread's tare command is anywhere in its call,
    // its wait for the lock and its connect included: refused at once rather
    // than waiting for the tare. send_tare's own reading is made under its
    // own hold and never meets the refusal.
    calls_held scale(SCALE_CALLS, READING_CALL);
    if (scale.outcome() == LOCK_REFUSED) {
        trace_text("read_standard err ,SetTaring...");
        return RC_FAIL;
    }
    if (!scale.held())
        return RC_FAIL;
    return read_reading(reading, READING_TEXT_EXPORT);
}
