// send_tare: a preset tare when one is given, or else a choice made from a
// fresh reading: clear the tare, refuse, or tare the present load.
#include <stdio.h>
#include <string.h>

#include "TARN_Interface.h"
#include "calls/call_lock.h"
#include "local/trace.h"
#include "link/link.h"
#include "scale/fp_masked.h"
#include "scale/scale.h"

enum {
    WEIGHT_TEXT_SIZE = 8,
    CODE_TEXT_SIZE = 12,  // "%d" of any int, with its NUL
};

// The reading, and its weight and tare cut out by position: with both
// numbers of normal size the weight is in bytes 1-7 and the tare in 9-15.
static char reading_scratch[READING_SCRATCH_SIZE];
static char weight_text[WEIGHT_TEXT_SIZE];
static char tare_text[WEIGHT_TEXT_SIZE];

static void write_code(char *buffer, int code)
{
    snprintf(buffer, CODE_TEXT_SIZE, "%d", code);
}

// A refusal of send_tare itself: the code in last_tare_error and the buffer.
static int refuse(char *buffer, int code, const char *trace)
{
    last_tare_error = code;
    write_code(buffer, code);
    trace_text(trace);
    return code;
}

// A command's result, reduced to its low 8 bits; on failure the buffer gets
// the command's full code.
static int finish(char *buffer, int result)
{
    int low = result & 0xFF;
    if (low == RC_OK)
        return RC_OK;
    write_code(buffer, last_tare_error);
    trace_text("send_tare err8");
    return low;
}

static bool has_preset(const char *buffer)
{
    if (buffer[0] == '\0')
        return false;
    int32_t value;
    return !preset_value(buffer, &value) || value != 0;  // a refused one counts
}

static void cut_reading()
{
    memcpy(weight_text, reading_scratch + 1, 7);
    weight_text[7] = '\0';
    memcpy(tare_text, reading_scratch + 9, 7);
    tare_text[7] = '\0';
}

// In thousandths; the texts are at most seven characters of a formatted
// reading, so the product is far inside the 64-bit range.
static int32_t thousandths(double sum)
{
    return (int32_t)(int64_t)rounded(sum * 1000.0);
}

// The choice from the weights cut out of a reading whose status says a tare
// is in effect.
enum tare_choice { CHOOSE_CLEAR_TARE, CHOOSE_TARE_BY_KEY, CHOOSE_REFUSAL };

static tare_choice choose_from_weights()
{
    fp_masked masked;
    double weight = text_to_number(weight_text, TEXT_UNBOUNDED);
    double tare = text_to_number(tare_text, TEXT_UNBOUNDED);
    int32_t gross_weight = thousandths(rounded(rounded(weight + tare) + 0.00005));
    if (gross_weight == 0)
        return CHOOSE_CLEAR_TARE;
    int32_t net_weight = thousandths(rounded(weight + 0.00005));
    return net_weight <= 0 ? CHOOSE_REFUSAL : CHOOSE_TARE_BY_KEY;
}

// A call that could not have the scale within its bound ends as its steps
// end when their waits run out: a preset as send_pre_tare's -8, a reading
// as a failed one.
static int lock_not_had(char *buffer)
{
    if (!has_preset(buffer))
        return refuse(buffer, 5, "send_tare err7");
    last_tare_error = -8;
    return finish(buffer, -8);
}

// The whole choice runs under one hold of the scale lock, so no other
// thread's call comes between the reading and the command it leads to.
// Entered while another thread's tare command is anywhere in its call, it
// refuses at once, as its reading would.
int TARN_CDECL send_tare(char *buffer)
{
    calls_held scale(SCALE_CALLS, AUTO_TARE_CALL);
    if (!buffer) {
        last_tare_error = RC_FAIL;
        return RC_FAIL;
    }
    if (scale.outcome() == LOCK_REFUSED)
        return refuse(buffer, 5, "send_tare err7");
    if (!scale.held())
        return lock_not_had(buffer);
    if (ensure_scale_link() < 0)
        return refuse(buffer, -8, "init err");
    if (has_preset(buffer)) {
        int result = send_pre_tare(buffer);
        trace_text("param is not zero,send_pre_tare");
        return finish(buffer, result);
    }

    memset(reading_scratch, 0, sizeof reading_scratch);
    if (read_reading(reading_scratch, READING_TEXT_SCRATCH) != RC_OK)
        return refuse(buffer, 5, "send_tare err7");
    cut_reading();
    if (!(reading_scratch[0] & READING_STATUS_TARE)) {
        trace_text("Tare=0, call set_tare_bykey");
        return finish(buffer, set_tare_bykey(buffer));
    }
    if (!strchr(weight_text, '.'))
        return refuse(buffer, 5, "send_tare err5");

    switch (choose_from_weights()) {
    case CHOOSE_CLEAR_TARE:
        trace_text("gross_weight==0,clear tare");
        return finish(buffer, clear_tare(buffer));
    case CHOOSE_REFUSAL:
        return refuse(buffer, 1, "gross_weight!=0 & net_weight<=0, disable set tare");
    case CHOOSE_TARE_BY_KEY:
        break;
    }
    trace_text("gross_weight!=0 & net_weight>0, set tare by key");
    return finish(buffer, set_tare_bykey(buffer));
}
