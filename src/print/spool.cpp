#include <stdio.h>
#include <string.h>

#include "TARN_Interface.h"
#include "calls/call_lock.h"
#include "local/base_dir.h"
#include "platform/platform.h"
#include "print/text_size.h"
#include "local/trace.h"
#include "local/sys_log.h"
#include "print/print.h"

long file_size_by_reading(const char *path)
{
    void *f = platform.file_open(path, "rb");
    if (!f)
        return 0;
    static char block[4096];  // under the print lock, as every caller is
    long size = 0;
    for (size_t n; (n = platform.file_read(f, block, sizeof block)) > 0;)
        size += (long)n;
    platform.file_close(f);
    return size;
}

static bool is_line_end(char c)
{
    return c == '\r' || c == '\n';
}

enum {
    RECORD_PREFIX_SIZE = 32,  // "%02d%02d" of any two ints, with its NUL
    SPOOL_CHUNK_SIZE = 32768,
};
static_assert(SPOOL_CHUNK_SIZE >= RECORD_PREFIX_SIZE + MAX_PRINTTEXT_LEN + 2,
              "a chunk holds the longest record");

// Records are gathered here and handed to the file a chunk at a time: one
// write per record costs more than the records themselves.
static char chunk[SPOOL_CHUNK_SIZE];
static size_t chunk_used;

static void append(const char *bytes, size_t length)
{
    memcpy(chunk + chunk_used, bytes, length);
    chunk_used += length;
}

static bool flush_chunk(void *f)
{
    bool written = chunk_used == 0 || platform.file_write(f, chunk, chunk_used) == chunk_used;
    chunk_used = 0;
    return written;
}

// A record is "%02d%02d%s" of the text size, the paper width and the line,
// then CR LF; the prefix is the same for every line of a call.
static bool put_record(void *f, const char *prefix, size_t prefix_length, const char *line,
                       size_t length)
{
    if (chunk_used + prefix_length + length + 2 > sizeof chunk && !flush_chunk(f))
        return false;
    append(prefix, prefix_length);
    append(line, length);
    append("\r\n", 2);
    return true;
}

// Every run of bytes other than CR and LF is a line and becomes a record;
// the CR and LF bytes between lines leave none.
static bool put_lines(void *f, const char *text, int text_size, int paper_width)
{
    char prefix[RECORD_PREFIX_SIZE];
    int prefix_length = snprintf(prefix, sizeof prefix, "%02d%02d", text_size, paper_width);
    chunk_used = 0;
    const char *p = text;
    while (*p) {
        if (is_line_end(*p)) {
            ++p;
            continue;
        }
        const char *line = p;
        while (*p && !is_line_end(*p))
            ++p;
        if (!put_record(f, prefix, (size_t)prefix_length, line, (size_t)(p - line)))
            return false;
    }
    return flush_chunk(f);
}

// A failed write or close may have left part of a record in the file: cut
// it back to the size it had before this call, so no half record is printed.
static int write_failed(const char *path, long size_before)
{
    bool cut = platform.file_truncate(path, (unsigned long)size_before);
    trace_hook("print.tmp write fail", 0);
    write_sys_log(" print.tmp write fail");
    if (!cut) {
        trace_hook("print.tmp restore fail", 0);
        write_sys_log(" print.tmp restore fail");
    }
    return RC_FAIL;
}

int TARN_CDECL PrintTextByPaperWidth(const char *text, int textSize, int paperWidth)
{
    if (print_call_refused())
        return RC_FAIL;
    calls_held print(PRINT_CALLS);
    if (!print.held())
        return RC_FAIL;
    if (textSize < TEXT_SIZE_MIN)
        return RC_SIZE_LOW;
    if (textSize > TEXT_SIZE_MAX)
        return RC_SIZE_HIGH;
    if (!text)
        return RC_FAIL;
    size_t length = strlen(text);
    if (length > MAX_PRINTTEXT_LEN) {
        write_sys_log(" len>MAX_PRINTTEXT_LEN,-1");
        return RC_FAIL;
    }

    char path[PATH_SIZE];
    make_path(path, sizeof path, "\\print.tmp");
    void *f = platform.file_open(path, "a+b");
    if (!f) {
        trace_hook("print.tmp open fail", 0);
        write_sys_log(" print.tmp open fail");
        return RC_FAIL;
    }
    // The raw text length, not the records it makes: the file can grow past
    // the limit, and then every call fails here until the job is handed off.
    long size = file_size_by_reading(path);
    if (size + (long)length > MAX_PRINTTEXT_LEN) {
        platform.file_close(f);
        trace_hook("PrintTextByPaperWidth err1", 0);
        write_sys_log(" len>MAX_PRINTTEXT_LEN,-2");
        return RC_FAIL;
    }

    bool written = put_lines(f, text, textSize, paperWidth);
    bool closed = platform.file_close(f);
    if (!written || !closed)
        return write_failed(path, size);
    trace_hook("PrintTextByPaperWidth ok", 0);
    return RC_OK;
}

int TARN_CDECL PrintText(const char *text, int textSize)
{
    return PrintTextByPaperWidth(text, textSize, PRINT_PAPER_WIDTH);
}
