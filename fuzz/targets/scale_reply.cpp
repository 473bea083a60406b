// The scale client against a service that answers anything: every scale
// operation, the frame checks and the bad-reply trace, with the reply bytes
// and link failures taken from the input.
//
// Input: byte 0 the operation (low 7 bits, modulo OP_COUNT; bit 7: a tare
// call of another thread is in its call), byte 1 the length L of the argument, L
// bytes of argument (the preset text of send_pre_tare and send_tare, the
// value of switch_resolution, n and the command of the frame check), then
// the service's script (support/scripted_service.h).
#include <float.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "TARN_Interface.h"
#include "calls/call_lock.h"
#include "link/link.h"
#include "scale/scale.h"
#include "support/native_platform.h"
#include "support/scripted_service.h"
#include "targets/check.h"
#include "targets/decimal.h"

namespace {

// A tare call of another thread, in its call while the operation runs: the
// table's thread id is another one's while it enters and leaves the lock.
void as_other_thread(void (*step)())
{
    native_thread_id = 2;
    step();
    native_thread_id = 1;
}

void tare_elsewhere(bool busy)
{
    static bool held;
    if (busy && !held)
        as_other_thread([] { enter_calls(SCALE_CALLS, TARE_CALL); });
    if (!busy && held)
        as_other_thread([] { leave_calls(SCALE_CALLS, TARE_CALL); });
    held = busy;
}

enum Op {
    OP_READ_BASEINFO,
    OP_READ_STANDARD,
    OP_SEND_ZERO,
    OP_SWITCH_RESOLUTION,
    OP_CLEAR_TARE,
    OP_SET_TARE_BYKEY,
    OP_SEND_PRE_TARE,
    OP_SEND_TARE,
    OP_FRAME_CHECK,
    OP_COUNT
};

enum {
    TARE_BUFFER_SIZE = 248,  // the longest reply text
    READING_SIZE = 17,
    BASEINFO_SIZE = 64,
    FILL = 0xCC,
    UNTOUCHED_ERROR = 12345,  // last_tare_error before the call
};

struct command_length {
    int cmd, length;
};
const command_length request_lengths[] = {
    {CMD_READ_BASEINFO, LEN_READ_BASEINFO},
    {CMD_SEND_ZERO, LEN_SEND_ZERO},
    {CMD_SEND_PRE_TARE, LEN_SEND_PRE_TARE},
    {CMD_SET_TARE_BYKEY, LEN_SET_TARE_BYKEY},
    {CMD_CLEAR_TARE, LEN_CLEAR_TARE},
    {CMD_READ_STANDARD, LEN_READ_STANDARD},
    {CMD_SWITCH_RESOLUTION, LEN_SWITCH_RESOLUTION},
};

int length_of(int cmd)
{
    for (const command_length &c : request_lengths)
        if (c.cmd == cmd)
            return c.length;
    return -1;
}

// Every request sent is a whole frame of one of the commands in `allowed`.
void check_requests(const char *allowed)
{
    EXPECT_THAT(service.sends <= MAX_RECORDED, "a bounded number of sends");
    for (int i = 0; i < service.sends; ++i) {
        const sent_request &r = service.requests[i];
        EXPECT_THAT(r.link == 0, "scale requests go to the scale link");
        int cmd = r.bytes[2];
        EXPECT_THAT(strchr(allowed, cmd) && cmd != 0, "a command of this operation");
        int length = length_of(cmd);
        EXPECT_THAT(r.length == length, "the command's request length");
        EXPECT_THAT(r.bytes[0] == 2 && r.bytes[1] == 0 && r.bytes[5] == 0, "frame head");
        EXPECT_THAT((r.bytes[3] | r.bytes[4] << 8) == length, "package_length");
        EXPECT_THAT(r.bytes[length - 2] == 0x0D && r.bytes[length - 1] == 0x0A, "CR LF");
    }
}

// One command's exchange sends the request three times at most, and all
// the waits of a call end within SCALE_CALL_MS of its entry.
void check_send_count(int commands)
{
    EXPECT_THAT(service.sends <= LINK_SEND_ATTEMPTS * commands, "three sends per command");
    EXPECT_THAT(service_clock_ms - CLOCK_START <= SCALE_CALL_MS, "the call's deadline");
}

bool all_fill(const unsigned char *p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i] != FILL)
            return false;
    return true;
}

// "%07.4f" of a finite number: optional '-', digits, '.', four digits.
size_t number_text(const char *s)
{
    size_t i = 0;
    if (s[i] == '-')
        ++i;
    size_t digits = i;
    while (s[i] >= '0' && s[i] <= '9')
        ++i;
    if (i == digits || s[i] != '.')
        return 0;
    ++i;
    for (int k = 0; k < 4; ++k, ++i)
        if (s[i] < '0' || s[i] > '9')
            return 0;
    return i >= 7 ? i : 0;
}

void check_reading(const unsigned char *reading, int result)
{
    const char *text = (const char *)reading + 1;
    EXPECT_THAT(result == RC_OK || result == RC_FAIL || result == -1 || result == -2,
                "a result of read_standard");
    if (result == RC_FAIL) {
        EXPECT_THAT(all_fill(reading, READING_SIZE), "a refused reading leaves the buffer");
        return;
    }
    EXPECT_THAT((reading[0] & ~7) == 0, "status bits 1, 2 and 4 only");
    if (result == RC_OK && reading[1] == '\0' && all_fill(reading + 2, READING_SIZE - 2))
        return;  // no number: the status byte and an empty text
    EXPECT_THAT(memchr(text, 0, READING_SIZE - 1) != nullptr, "a terminated text");
    size_t at = 0;
    if (result == RC_OK) {
        at = number_text(text);
        EXPECT_THAT(at > 0 && text[at] == 'P', "the weight, then P");
        ++at;
    } else {
        const char *mark =
            result == -2 ? "\xA9\xB3\xA9\xA5\xA9\xB7 P" : "\xA9\xBB\xA9\xA5\xA9\xBF P";
        EXPECT_THAT(strncmp(text, mark, 8) == 0, "the bracket mark of the result");
        at = 8;
    }
    size_t tare = number_text(text + at);
    EXPECT_THAT(tare > 0 && text[at + tare] == '\0', "the tare, then the end");
}

// A tare command: the buffer is untouched on failure, and on success only
// its start holds the reply text.
void check_tare_command(const unsigned char *before, const unsigned char *buffer, int result)
{
    EXPECT_THAT(!tare_call_counted(), "the tare call is counted no more, on every outcome");
    // A scale status of 240 is returned as the scale sent it, and then reads
    // as success to the host; it is a failed command all the same.
    bool status_240 =
        result == RC_OK && last_tare_error == RC_OK && reply_int16(REPLY_PAYLOAD) == RC_OK;
    if (result != RC_OK || status_240) {
        EXPECT_THAT(last_tare_error == result, "last_tare_error is the code returned");
        EXPECT_THAT(memcmp(before, buffer, TARE_BUFFER_SIZE) == 0,
                    "no failure touches the buffer");
        return;
    }
    EXPECT_THAT(last_tare_error == UNTOUCHED_ERROR, "a success keeps last_tare_error");
    const unsigned char *text = socket_recvbuf + REPLY_TEXT;
    size_t n = strnlen((const char *)text, SOCKET_BUF_SIZE - REPLY_TEXT);
    EXPECT_THAT(memcmp(buffer, text, n) == 0, "the reply text at the start");
    EXPECT_THAT(memcmp(buffer + n, before + n, TARE_BUFFER_SIZE - n) == 0,
                "nothing after it");
}

bool is_code_text(const unsigned char *buffer, int code)
{
    char text[16];
    snprintf(text, sizeof text, "%d", code);
    return strcmp((const char *)buffer, text) == 0;
}

void check_send_tare(const unsigned char *buffer, int result, bool busy)
{
    EXPECT_THAT(!tare_call_counted() || busy,
                "the tare call is counted no more, or another thread's is");
    EXPECT_THAT(result == -8 || (result >= 0 && result <= 255), "low 8 bits, or -8");
    if (result == RC_OK)
        return;
    EXPECT_THAT(is_code_text(buffer, last_tare_error), "the buffer holds last_tare_error");
    if (result == -8 && service.sends == 0) {
        EXPECT_THAT(last_tare_error == -8, "-8 at entry");
        return;
    }
    EXPECT_THAT(result == (last_tare_error & 0xFF), "the low 8 bits of the code");
}

// A reply that passes the frame checks, reckoned here: its length field is
// the count n, of a frame at least of header and CR LF, its command the one
// asked for, and it ends CR LF.
bool reply_valid(int n, int cmd)
{
    const unsigned char *r = socket_recvbuf;
    return n >= 8 && n <= SOCKET_BUF_SIZE && (r[3] | r[4] << 8) == n && r[2] == cmd &&
           r[n - 2] == 0x0D && r[n - 1] == 0x0A;
}

// A field of reply 0x95: from its first byte to its first NUL, at the
// latest to the end of the receive buffer.
std::string reply_field(int at)
{
    const char *t = (const char *)socket_recvbuf + at;
    size_t limit = SOCKET_BUF_SIZE - at;
    const void *nul = memchr(t, 0, limit);
    return std::string(t, nul ? (size_t)((const char *)nul - t) : limit);
}

// The reading of the reply in socket_recvbuf, reckoned from the layout of
// reply 0x95: the result, the status byte and the text (none: the status
// byte alone).
struct reckoned_reading {
    int result;
    char status;
    bool has_text;
    std::string text;
};

reckoned_reading reckon_reading(size_t max_text)
{
    const unsigned char *r = socket_recvbuf;
    char status = (char)((r[7] == 1 ? 1 : 0) + (r[6] == 1 ? 2 : 0) + (r[8] == 1 ? 4 : 0));
    std::string weight = reply_field(9), tare_field = reply_field(19);
    double tare = reference_number(tare_field.data(), tare_field.size());
    if (fabs(tare) <= FLT_MAX)
        tare = (float)tare;  // the scale reports the tare in single precision
    char text[512];
    int result = RC_OK, length;
    if (weight.find('.') != std::string::npos) {
        double w = reference_number(weight.data(), weight.size());
        if (!isfinite(w) || !isfinite(tare))
            return {RC_FAIL, 0, false, ""};
        length = snprintf(text, sizeof text, "%07.4fP%07.4f", w, tare);
    } else if (weight.find("\xA9\xB3") != std::string::npos) {
        if (!isfinite(tare))
            return {RC_FAIL, 0, false, ""};
        length = snprintf(text, sizeof text, "\xA9\xB3\xA9\xA5\xA9\xB7 P%07.4f", tare);
        result = -2;
    } else if (weight.find("\xA9\xBB") != std::string::npos) {
        if (!isfinite(tare))
            return {RC_FAIL, 0, false, ""};
        length = snprintf(text, sizeof text, "\xA9\xBB\xA9\xA5\xA9\xBF P%07.4f", tare);
        result = -1;
    } else {
        return {RC_OK, status, false, ""};
    }
    if (length < 0 || (size_t)length > max_text)
        return {RC_FAIL, 0, false, ""};
    return {result, status, true, text};
}

// read_standard's result and reading against the ones reckoned from the
// reply it took: the frame at the start of socket_recvbuf, which stays all
// zeros when no frame of its command came whole.
void check_reading_against_reply(const unsigned char *reading, int result, bool busy)
{
    int n = read_header(socket_recvbuf).package_length;
    if (busy || !reply_valid(n, CMD_READ_STANDARD)) {
        EXPECT_THAT(result == RC_FAIL, "no valid reply: 255");
        return;
    }
    reckoned_reading e = reckon_reading(READING_TEXT_EXPORT);
    EXPECT_THAT(result == e.result, "the result the reply gives");
    if (e.result == RC_FAIL)
        return;
    EXPECT_THAT((char)reading[0] == e.status, "the status byte the flags give");
    if (e.has_text)
        EXPECT_THAT(strcmp((const char *)reading + 1, e.text.c_str()) == 0,
                    "the text the fields give");
    else
        EXPECT_THAT(reading[1] == '\0' && all_fill(reading + 2, READING_SIZE - 2),
                    "the status byte and an empty text");
}

// send_tare's choice from the reading it took, by the decision table:
// returns the command expected after the reading (0 for none) and the
// refusal expected (0 for none).
struct tare_choice {
    int command;
    int refusal;
};

int32_t thousandths_of(double v)
{
    return (int32_t)(int64_t)(v * 1000.0);
}

tare_choice choose(int reading_result, const char *scratch)
{
    if (reading_result != RC_OK)
        return {0, 5};
    if (!(scratch[0] & 4))
        return {CMD_SET_TARE_BYKEY, 0};
    char weight[8] = {}, tare[8] = {};
    memcpy(weight, scratch + 1, 7);
    memcpy(tare, scratch + 9, 7);
    if (!strchr(weight, '.'))
        return {0, 5};
    double w = reference_number(weight, strlen(weight));
    double t = reference_number(tare, strlen(tare));
    if (thousandths_of((w + t) + 0.00005) == 0)
        return {CMD_CLEAR_TARE, 0};
    if (thousandths_of(w + 0.00005) <= 0)
        return {0, 1};
    return {CMD_SET_TARE_BYKEY, 0};
}

void check_choice(const tare_choice &c, int reading_sends, int result)
{
    if (result == -8 && service.sends == 0)
        return;  // the link did not open at entry
    if (c.refusal) {
        EXPECT_THAT(result == c.refusal && last_tare_error == c.refusal,
                    "the refusal of the table");
        EXPECT_THAT(service.sends == reading_sends, "no command after a refusal");
        return;
    }
    if (service.sends == reading_sends) {
        // The link closed before the command and could not be opened again.
        EXPECT_THAT(result == (-8 & 0xFF) && last_tare_error == -8, "the command's -8");
        return;
    }
    for (int i = 0; i < reading_sends; ++i)
        EXPECT_THAT(service.requests[i].bytes[2] == CMD_READ_STANDARD, "the reading's sends");
    for (int i = reading_sends; i < service.sends; ++i)
        EXPECT_THAT(service.requests[i].bytes[2] == c.command, "the command of the table");
}

void frame_check(const std::string &arg, const uint8_t *frame, size_t size)
{
    if (arg.size() < 3)
        return;
    int n = (int16_t)((uint8_t)arg[0] | (uint8_t)arg[1] << 8);
    uint8_t cmd = (uint8_t)arg[2];
    memset(socket_recvbuf, 0, SOCKET_BUF_SIZE);
    memcpy(socket_recvbuf, frame, size < SOCKET_BUF_SIZE ? size : SOCKET_BUF_SIZE);
    bool ok = check_reply(n, cmd);
    if (ok) {
        EXPECT_THAT(n >= 2 && n <= SOCKET_BUF_SIZE, "a count within the buffer");
        frame_header h = read_header(socket_recvbuf);
        EXPECT_THAT(h.package_length == n && h.cmd_no == cmd, "length and command");
        EXPECT_THAT(socket_recvbuf[n - 2] == 0x0D && socket_recvbuf[n - 1] == 0x0A, "CR LF");
    } else {
        trace_bad_reply(n, cmd);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    int op = (data[0] & 0x7F) % OP_COUNT;
    // A tare command outstanding on another thread, for the operations that look.
    bool busy = (data[0] & 0x80) && (op == OP_READ_STANDARD || op == OP_SEND_TARE);
    size_t arg_length = data[1] < size - 2 ? data[1] : size - 2;
    std::string arg((const char *)data + 2, arg_length);
    const uint8_t *script = data + 2 + arg_length;
    size_t script_size = size - 2 - arg_length;

    use_scripted_service();
    service_start(script, script_size);
    // The reply a call took is what it leaves here: none, from an earlier input.
    memset(socket_recvbuf, 0, SOCKET_BUF_SIZE);
    last_tare_error = UNTOUCHED_ERROR;
    tare_elsewhere(busy);
    // Heap buffers of exactly the documented sizes: a write past one is seen.
    unsigned char *buffer = (unsigned char *)malloc(TARE_BUFFER_SIZE);
    memset(buffer, FILL, TARE_BUFFER_SIZE);
    memcpy(buffer, arg.c_str(), arg.size() < TARE_BUFFER_SIZE ? arg.size() + 1 : 0);
    if (arg.size() >= TARE_BUFFER_SIZE)
        buffer[TARE_BUFFER_SIZE - 1] = '\0';
    unsigned char before[TARE_BUFFER_SIZE];
    memcpy(before, buffer, TARE_BUFFER_SIZE);

    switch (op) {
    case OP_READ_BASEINFO: {
        unsigned char *info = (unsigned char *)malloc(BASEINFO_SIZE);
        int result = read_baseinfo((char *)info);
        EXPECT_THAT(result == RC_OK || result == RC_FAIL, "240 or 255");
        check_requests("\x90");
        check_send_count(1);
        free(info);
        break;
    }
    case OP_READ_STANDARD: {
        unsigned char *reading = (unsigned char *)malloc(READING_SIZE);
        memset(reading, FILL, READING_SIZE);
        int result = read_standard((char *)reading);
        check_reading(reading, result);
        check_reading_against_reply(reading, result, busy);
        check_requests("\x95");
        check_send_count(1);
        if (busy)
            EXPECT_THAT(result == RC_FAIL && service.sends == 0, "refused while taring");
        free(reading);
        break;
    }
    case OP_SEND_ZERO: {
        int result = send_zero();
        EXPECT_THAT(result >= -32768 && result <= 32767 && result != 0, "a code or a status");
        check_requests("\x91");
        check_send_count(1);
        break;
    }
    case OP_SWITCH_RESOLUTION: {
        int value = 0;
        memcpy(&value, arg.data(), arg.size() < sizeof value ? arg.size() : sizeof value);
        int result = switch_resolution(value);
        EXPECT_THAT(result == RC_OK || result == RC_FAIL, "240 or 255");
        EXPECT_THAT(service.receives == 0, "nothing awaited");
        check_requests("\x96");
        check_send_count(1);
        for (int i = 0; i < service.sends; ++i) {
            const unsigned char *p = service.requests[i].bytes + FRAME_HEADER_SIZE;
            EXPECT_THAT((p[0] | p[1] << 8) == ((unsigned)value & 0xFFFF), "the low 16 bits");
        }
        break;
    }
    case OP_CLEAR_TARE:
    case OP_SET_TARE_BYKEY: {
        int result =
            op == OP_CLEAR_TARE ? clear_tare((char *)buffer) : set_tare_bykey((char *)buffer);
        check_tare_command(before, buffer, result);
        check_requests(op == OP_CLEAR_TARE ? "\x94" : "\x93");
        check_send_count(1);
        break;
    }
    case OP_SEND_PRE_TARE: {
        int result = send_pre_tare((char *)buffer);
        check_tare_command(before, buffer, result);
        check_requests("\x92\x94");
        check_send_count(1);
        int32_t value;
        bool fits = preset_value((const char *)before, &value);
        for (int i = 0; i < service.sends; ++i) {
            const unsigned char *p = service.requests[i].bytes;
            if (p[2] != CMD_SEND_PRE_TARE)
                continue;
            uint32_t sent = p[6] | p[7] << 8 | p[8] << 16 | (uint32_t)p[9] << 24;
            EXPECT_THAT(fits && value != 0 && sent == (uint32_t)value,
                        "the preset's thousandths");
        }
        break;
    }
    case OP_SEND_TARE: {
        int32_t value;
        bool preset =
            before[0] != '\0' && (!preset_value((const char *)before, &value) || value != 0);
        // The reading send_tare will take, from a first play of the same script.
        char scratch[20] = {};
        int reading_result = read_reading(scratch, READING_TEXT_SCRATCH);
        int reading_sends = service.sends;
        service_start(script, script_size);
        tare_elsewhere(busy);
        int result = send_tare((char *)buffer);
        if (busy)
            EXPECT_THAT(result == 5 && service.sends == 0 && is_code_text(buffer, 5),
                        "refused at once beside another thread's tare");
        else if (!preset)
            check_choice(choose(reading_result, scratch), reading_sends, result);
        check_send_tare(buffer, result, busy);
        check_requests(preset ? "\x92\x94" : "\x95\x93\x94");
        check_send_count(2);
        if (!preset && service.sends > 0)
            EXPECT_THAT(service.requests[0].bytes[2] == CMD_READ_STANDARD,
                        "the reading first");
        break;
    }
    case OP_FRAME_CHECK:
        frame_check(arg, script, script_size);
        break;
    }
    tare_elsewhere(false);
    free(buffer);
    return 0;
}
