/*
 * Builds the panel's JSON by plain string concatenation: field() joins a name to a value that is
 * already JSON, and number(), flag() and json_text() produce such values. The public functions
 * wrap these pairs in one object each, for the scale's state, the screen's state or one piece of
 * traffic. Text in code page 936 goes through gbk_to_utf8 first and raw bytes through hex_bytes,
 * so json_text gets text it can keep. Nothing is stored between calls; the traffic objects take
 * their time from the clock as they are built.
 */
#include "panel_json.h"

#include <windows.h>

#include <stdio.h>

#include "common/cp936.h"

namespace {

// Length of the UTF-8 sequence at s[i], 0 when it is not one.
size_t utf8_length(const std::string &s, size_t i)
{
    // The lead byte's high bits give the length: 110 starts two bytes, 1110 three, 11110 four. A
    // continuation byte (10) cannot start a sequence and gives 0.
    unsigned char b = (unsigned char)s[i];
    size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    // This bound check must come before the loop, which reads up to s[i + n - 1].
    if (n == 0 || i + n > s.size())
        return 0;
    for (size_t k = 1; k < n; ++k)
        if (((unsigned char)s[i + k] >> 6) != 2)
            return 0;
    return n;
}

std::string number(double value)
{
    char text[32];
    snprintf(text, sizeof text, "%.4f", value);
    return text;
}

std::string flag(bool value) { return value ? "true" : "false"; }

// Neither part is escaped here: the name must be plain and json_value already valid JSON, so text
// has to pass through json_text first.
std::string field(const char *name, const std::string &json_value)
{
    return std::string("\"") + name + "\":" + json_value;
}

std::string hex_of(const std::string &bytes)
{
    return hex_bytes((const unsigned char *)bytes.data(), bytes.size());
}

std::string hex_of(const Frame &frame) { return hex_bytes(frame.data(), frame.size()); }

// A little-endian number of `count` bytes at frame[at], or -1 beyond its end.
long long little_endian(const Frame &frame, size_t at, size_t count)
{
    // Two more bytes must follow the number, so four bytes at 6 need a frame of at least 12.
    if (frame.size() < at + count + 2)
        return -1;
    unsigned long long value = 0;
    // Starts at the highest byte: 34 12 gives 0x12, then 0x1234.
    for (size_t k = count; k-- > 0;)
        value = value << 8 | frame[at + k];
    // Four bytes are read as a signed 32-bit number, so FF FF FF FF gives -1; two bytes stay
    // within 0 to 65535.
    return count == 4 ? (long long)(int)(unsigned)value : (long long)value;
}

// The request's argument in words, where it has one.
std::string request_fields(const ScaleExchange &x)
{
    if (x.cmd_no == 0x92) {
        long long value = little_endian(x.request, 6, 4);
        // A negative tare and a short frame can both come back as -1; the size, 6 + 4 + 2, tells
        // them apart.
        return value < 0 && x.request.size() < 12 ? "no value"
                                                  : "tare " + std::to_string(value) + " thousandths";
    }
    if (x.cmd_no == 0x96)
        return "resolution " + std::to_string(little_endian(x.request, 6, 2));
    return "";
}

// The status of a zero or tare reply, -1 for replies without one.
long long reply_status(const ScaleExchange &x)
{
    // A reply that is empty or shorter than 10 bytes also ends as -1, through little_endian.
    if (x.cmd_no < 0x91 || x.cmd_no > 0x94)
        return -1;
    return little_endian(x.reply, 6, 2);
}

}  // namespace

std::string json_text(const std::string &utf8)
{
    std::string out = "\"";
    // The loop has no step of its own: each pass moves i by one bad byte or by one whole sequence.
    for (size_t i = 0; i < utf8.size();) {
        unsigned char b = (unsigned char)utf8[i];
        size_t n = utf8_length(utf8, i);
        // Only one byte is given up, so a cut-off sequence cannot swallow what follows: E4 BD
        // before a quote gives two '?' and then the escaped quote.
        if (n == 0) {
            out += '?';
            ++i;
            continue;
        }
        if (b == '"' || b == '\\') {
            out += '\\';
            out += (char)b;
        } else if (b < 0x20) {
            char esc[8];
            snprintf(esc, sizeof esc, "\\u%04x", b);
            out += esc;
        } else {
            out.append(utf8, i, n);
        }
        i += n;
    }
    return out + "\"";
}

std::string hex_bytes(const unsigned char *bytes, size_t count)
{
    std::string out;
    char pair[4];
    for (size_t i = 0; i < count; ++i) {
        // The space goes before every pair but the first, so there is none at the end; no bytes
        // give an empty string. A space, two digits and the terminator fill pair exactly.
        snprintf(pair, sizeof pair, i ? " %02X" : "%02X", bytes[i]);
        out += pair;
    }
    return out;
}

std::string clock_text()
{
    SYSTEMTIME t;
    GetLocalTime(&t);
    char text[16];
    snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", t.wHour, t.wMinute, t.wSecond,
             t.wMilliseconds);
    return text;
}

// The keys are what the page reads, so renaming one here means changing the page too. The tare
// counts as in effect whenever it is not exactly zero.
std::string scale_json(const Scale &s, int requests)
{
    return "{" + field("load", number(s.load)) + "," + field("gross", number(gross_reading(s))) +
           "," + field("net", number(net_reading(s))) + "," + field("tare", number(s.tare)) + "," +
           field("tareInEffect", flag(s.tare != 0)) + "," + field("stable", flag(s.stable)) + "," +
           field("settlingRequests", std::to_string(s.unstable_requests)) + "," +
           field("resolution", std::to_string(s.resolution)) + "," +
           field("step", number(scale_step(s))) + "," + field("zeroOffset", number(s.zero_offset)) +
           "," + field("atZero", flag(is_at_zero(s))) + "," +
           field("over", flag(is_overloaded(s))) + "," +
           field("under", flag(is_below_zero_range(s))) + "," +
           field("capacity", number(s.capacity)) + "," +
           field("zeroRange", number(s.zero_range)) + "," +
           field("fault", json_text(fault_name(s.fault))) + "," +
           field("requests", std::to_string(requests)) + "," +
           field("summary", json_text(describe(s))) + "}";
}

// Product, short and long text are converted from code page 936; unconverted, json_text would turn
// their Chinese characters into '?' marks. The amounts and the rendered screen are passed on as
// they are.
std::string screen_json(const Screen &sc)
{
    return "{" + field("formShown", flag(sc.form_shown)) + "," +
           field("hasProduct", flag(sc.has_product)) + "," +
           field("productText", json_text(gbk_to_utf8(sc.product_text))) + "," +
           field("amount", json_text(sc.amount)) + "," +
           field("firstCode", std::to_string(sc.first_code)) + "," +
           field("number", std::to_string(sc.number)) + "," +
           field("shortText", json_text(gbk_to_utf8(sc.short_text))) + "," +
           field("secondCode", std::to_string(sc.second_code)) + "," +
           field("hasText", flag(sc.has_text)) + "," +
           field("text", json_text(gbk_to_utf8(sc.text))) + "," +
           field("firstNumber", std::to_string(sc.first_number)) + "," +
           field("secondNumber", std::to_string(sc.second_number)) + "," +
           field("textSize", std::to_string(sc.text_size)) + "," +
           field("hasBalance", flag(sc.has_balance)) + "," + field("balance", "[" +
           json_text(sc.amounts[0]) + "," + json_text(sc.amounts[1]) + "," +
           json_text(sc.amounts[2]) + "]") + "," +
           field("commands", std::to_string(sc.commands)) + "," +
           field("rendered", json_text(render_screen(sc))) + "}";
}

// A status of -1 covers both a command without a status and a missing reply, so answered is sent
// separately.
std::string scale_exchange_json(const ScaleExchange &x)
{
    char cmd[8];
    snprintf(cmd, sizeof cmd, "0x%02X", x.cmd_no);
    return "{" + field("service", "\"scale\"") + "," + field("time", json_text(clock_text())) +
           "," + field("number", std::to_string(x.number)) + "," +
           field("cmd", json_text(cmd)) + "," +
           field("command", json_text(scale_command_name(x.cmd_no))) + "," +
           field("fields", json_text(request_fields(x))) + "," +
           field("fault", json_text(fault_name(x.fault))) + "," +
           field("answered", flag(!x.reply.empty())) + "," +
           field("status", std::to_string(reply_status(x))) + "," +
           field("note", json_text(x.note)) + "," + field("request", json_text(hex_of(x.request))) +
           "," + field("stray", json_text(hex_of(x.stray))) + "," +
           field("reply", json_text(hex_of(x.reply))) + "}";
}

// Uses the keys of scale_exchange_json except number and cmd, so both kinds can be listed alike.
// The bytes are not passed in, so request stays empty and the note gives their count.
std::string scale_garbage_json(int count)
{
    return "{" + field("service", "\"scale\"") + "," + field("time", json_text(clock_text())) +
           "," + field("command", "\"?\"") + "," + field("fields", "\"\"") + "," +
           field("fault", "\"\"") + "," + field("answered", "false") + "," +
           field("status", "-1") + "," +
           field("note", json_text(std::to_string(count) +
                                   " bytes that are not a request frame, dropped")) +
           "," + field("request", "\"\"") + "," + field("stray", "\"\"") + "," +
           field("reply", "\"\"") + "}";
}

// The fields are read back from sc, not from the command, so call this after the command was
// applied and before the next one changes the screen. A refused command leaves them empty, since
// sc does not hold its values; the note then carries the error.
std::string display_command_json(const std::string &command, bool ok, const std::string &error,
                                 const Screen &sc)
{
    std::string name = display_command_name(command);
    std::string fields;
    if (!ok)
        fields = "";
    else if (name == "showproduct")
        fields = gbk_to_utf8(sc.product_text) + " | " + sc.amount + " | " +
                 std::to_string(sc.first_code) + " | " + std::to_string(sc.number) + " | " +
                 gbk_to_utf8(sc.short_text) + " | " + std::to_string(sc.second_code);
    else if (name == "displaytext")
        fields = std::to_string(sc.first_number) + " | " + std::to_string(sc.second_number) +
                 " | " + std::to_string(sc.text_size) + " | " + gbk_to_utf8(sc.text);
    else if (name == "showbalance")
        fields = sc.amounts[0] + " | " + sc.amounts[1] + " | " + sc.amounts[2];
    return "{" + field("service", "\"display\"") + "," + field("time", json_text(clock_text())) +
           "," + field("command", json_text(name)) + "," + field("fields", json_text(fields)) +
           "," + field("ok", flag(ok)) + "," + field("note", json_text(ok ? "shown" : error)) +
           "," + field("request", json_text(hex_of(command))) + "}";
}

// Has the same keys as display_command_json; unlike scale garbage, the dropped bytes themselves
// are shown in request.
std::string display_garbage_json(const std::string &bytes)
{
    return "{" + field("service", "\"display\"") + "," + field("time", json_text(clock_text())) +
           "," + field("command", "\"?\"") + "," + field("fields", "\"\"") + "," +
           field("ok", "false") + "," +
           field("note", json_text(std::to_string(bytes.size()) +
                                   " bytes that begin no command, dropped")) +
           "," + field("request", json_text(hex_of(bytes))) + "}";
}
