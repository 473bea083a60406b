#include "local/trace.h"

#include <string.h>

#include "local/base_dir.h"
#include "platform/platform.h"

void (*trace_listener)(const char *text, int length);

namespace {

// A line: "2026-12-26 09:05:03.042 [1234] " and then the text (with control
// bytes and backslashes written as C escapes, so one text stays one line) or
// a kind of dump ("dump", "sent", "received") and its bytes in hex; CR LF.
// A longer line is cut and ends in "...".
enum { LINE_SIZE = 2048, LINE_ROOM = LINE_SIZE - 5, SIZE_TEXT_SIZE = 16 };

// Set by trace_start before any call can trace; an empty path: off.
char trace_path[PATH_SIZE];
char rolled_path[PATH_SIZE + 2];  // trace_path and ".1"
unsigned long max_size = TRACE_MAX_SIZE;
platform_lock lock;  // made by the first trace_start that turns the trace on
bool lock_made;

// Under the lock: the line being made, and when the file last failed.
char line[LINE_SIZE];
unsigned used;
bool cut;
bool failing;
unsigned long failed_at;

void put(char c)
{
    if (used < LINE_ROOM)
        line[used++] = c;
    else
        cut = true;
}

void put_string(const char *s)
{
    while (*s)
        put(*s++);
}

void put_digits(unsigned long value, int width)
{
    char digits[12];
    int n = 0;
    do {
        digits[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value && n < (int)sizeof digits);
    for (; width > n; --width)
        put('0');
    while (n)
        put(digits[--n]);
}

const char HEX[] = "0123456789ABCDEF";

void put_hex_byte(unsigned char b)
{
    put(HEX[b >> 4]);
    put(HEX[b & 15]);
}

void put_escaped(const char *text)
{
    for (const unsigned char *p = (const unsigned char *)text; *p; ++p) {
        unsigned char c = *p;
        if (c == '\\') {
            put_string("\\\\");
        } else if (c == '\n') {
            put_string("\\n");
        } else if (c == '\r') {
            put_string("\\r");
        } else if (c == '\t') {
            put_string("\\t");
        } else if (c < 0x20 || c == 0x7F) {
            put_string("\\x");
            put_hex_byte(c);
        } else {
            put((char)c);
        }
    }
}

void put_hex(const char *kind, const void *bytes, int length)
{
    put_string(kind);
    const unsigned char *p = (const unsigned char *)bytes;
    for (int i = 0; i < length && !cut; ++i) {
        put(' ');
        put_hex_byte(p[i]);
    }
}

void begin_line()
{
    used = 0;
    cut = false;
    platform_time t;
    platform.local_time(&t);
    put_digits(t.year, 4);
    put('-');
    put_digits(t.month, 2);
    put('-');
    put_digits(t.day, 2);
    put(' ');
    put_digits(t.hour, 2);
    put(':');
    put_digits(t.minute, 2);
    put(':');
    put_digits(t.second, 2);
    put('.');
    put_digits(t.milliseconds, 3);
    put_string(" [");
    put_digits(platform.thread_id(), 1);
    put_string("] ");
}

void end_line()
{
    if (cut)
        memcpy(line + used, "...", 3), used += 3;
    memcpy(line + used, "\r\n", 2), used += 2;
}

// A line that would take the file past max_size goes to a new file; the
// full one is kept as PATH.1. A line longer than max_size is still written,
// alone in its file.
bool append_line()
{
    void *file = platform.append_open(trace_path);
    if (!file)
        return false;
    unsigned long size = 0;
    if (!platform.append_size(file, &size)) {
        platform.close_handle(file);
        return false;
    }
    if (size > 0 && (size >= max_size || used > max_size - size)) {
        platform.close_handle(file);
        if (!platform.file_replace(trace_path, rolled_path) &&
            !platform.file_delete(trace_path))
            return false;
        file = platform.append_open(trace_path);
        if (!file)
            return false;
    }
    bool written = platform.append_write(file, line, used);
    platform.close_handle(file);
    return written;
}

// The file is not tried again for TRACE_RETRY_MS after it failed: a path that
// cannot be written costs each call one failed open a second at most.
bool file_resting()
{
    return failing && platform.tick_count() - failed_at < TRACE_RETRY_MS;
}

void finish_line()
{
    end_line();
    failing = !append_line();
    if (failing)
        failed_at = platform.tick_count();
}

// One line, made and written under the lock: the text at bytes (kind
// nullptr), or length bytes of that kind.
void trace_line(const char *kind, const void *bytes, int length)
{
    platform.lock_enter(&lock);
    if (!file_resting()) {
        begin_line();
        if (kind)
            put_hex(kind, bytes, length);
        else
            put_escaped((const char *)bytes);
        finish_line();
    }
    platform.lock_leave(&lock);
}

void trace_bytes(const char *kind, const void *bytes, int length)
{
    if (trace_path[0] && bytes && length > 0)
        trace_line(kind, bytes, length);
}

// A whole number of bytes, at least 1; anything else is the default.
unsigned long size_from(const char *text)
{
    unsigned long value = 0;
    for (const char *p = text; *p; ++p) {
        if (*p < '0' || *p > '9' || value > 0x7FFFFFFFul / 10)
            return TRACE_MAX_SIZE;
        value = value * 10 + (unsigned long)(*p - '0');
    }
    return value ? value : TRACE_MAX_SIZE;
}

}  // namespace

void trace_hook(const char *text, int length)
{
    if (trace_listener)
        trace_listener(text, length);
    if (length > 0)
        trace_bytes("dump", text, length);
    else if (length == 0 && trace_path[0] && text)
        trace_line(nullptr, text, 0);
}

void trace_sent(const void *bytes, int length)
{
    trace_bytes("sent", bytes, length);
}

void trace_received(const void *bytes, int length)
{
    trace_bytes("received", bytes, length);
}

void trace_start()
{
    char ini[PATH_SIZE], size_text[SIZE_TEXT_SIZE];
    make_path(ini, sizeof ini, "\\station.ini");
    char path[PATH_SIZE];
    platform.read_ini_value(ini, "trace", "file", path, sizeof path);
    platform.read_ini_value(ini, "trace", "max_size", size_text, sizeof size_text);
    max_size = size_from(size_text);
    failing = false;
    if (path[0] && !lock_made) {
        platform.lock_init(&lock);
        lock_made = true;
    }
    memcpy(rolled_path, path, sizeof path);
    strcat(rolled_path, ".1");
    memcpy(trace_path, path, sizeof path);
}
