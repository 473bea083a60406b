#include <stdio.h>
#include <string.h>

#include "frame/frame.h"
#include "local/sys_log.h"
#include "print/print.h"
#include "scale/trace.h"

long file_size_by_reading(const char *path)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return 0;
    long size = 0;
    while (fgetc(f) != EOF)
        ++size;
    fclose(f);
    return size;
}

static bool is_line_end(char c)
{
    return c == '\r' || c == '\n';
}

// One record: "%02d%02d%s" of the text size, paper width and line, then CR LF.
static bool put_record(FILE *f, int text_size, int paper_width, const char *line,
                       size_t length)
{
    char prefix[32];
    int n = snprintf(prefix, sizeof prefix, "%02d%02d", text_size, paper_width);
    return spool_put(f, prefix, (size_t)n) && spool_put(f, line, length) &&
           spool_put(f, "\r\n", 2);
}

// Every run of bytes other than CR and LF is a line and becomes a record;
// the CR and LF bytes between lines leave none.
static bool put_lines(FILE *f, const char *text, int text_size, int paper_width)
{
    const char *p = text;
    while (*p) {
        if (is_line_end(*p)) {
            ++p;
            continue;
        }
        const char *line = p;
        while (*p && !is_line_end(*p))
            ++p;
        if (!put_record(f, text_size, paper_width, line, (size_t)(p - line)))
            return false;
    }
    return true;
}

// A failed write or close may have left part of a record in the file: cut
// it back to the size it had before this call, so no half record is printed.
static int write_failed(const char *path, long size_before)
{
    os_truncate_file(path, (unsigned long)size_before);
    trace_hook("print.tmp write fail", 0);
    write_sys_log(" print.tmp write fail");
    return RC_FAIL;
}

int TARN_CDECL PrintTextByPaperWidth(const char *text, int textSize, int paperWidth)
{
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
    FILE *f = fopen(path, "a+b");
    if (!f) {
        trace_hook("print.tmp open fail", 0);
        write_sys_log(" print.tmp open fail");
        return RC_FAIL;
    }
    // The raw text length, not the records it makes: the file can grow past
    // the limit, and then every call fails here until the job is handed off.
    long size = file_size_by_reading(path);
    if (size + (long)length > MAX_PRINTTEXT_LEN) {
        fclose(f);
        trace_hook("PrintTextByPaperWidth err1", 0);
        write_sys_log(" len>MAX_PRINTTEXT_LEN,-2");
        return RC_FAIL;
    }

    bool written = put_lines(f, text, textSize, paperWidth);
    bool closed = spool_close(f);
    if (!written || !closed)
        return write_failed(path, size);
    trace_hook("PrintTextByPaperWidth ok", 0);
    return RC_OK;
}

int TARN_CDECL PrintText(const char *text, int textSize)
{
    return PrintTextByPaperWidth(text, textSize, PRINT_PAPER_WIDTH);
}
