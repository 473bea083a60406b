#include "local/sys_log.h"

#include <stdio.h>
#include <string.h>

#include "local/base_dir.h"
#include "platform/platform.h"

static const char *const weekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
static const char *const months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The layout of asctime, but with the day of the month zero-padded and
// without asctime's newline.
void format_log_stamp(char out[LOG_STAMP_LENGTH + 1], const struct tm *t)
{
    snprintf(out, LOG_STAMP_LENGTH + 1, "%s %s %02d %02d:%02d:%02d %04d",
             weekdays[t->tm_wday % 7], months[t->tm_mon % 12], t->tm_mday, t->tm_hour,
             t->tm_min, t->tm_sec, t->tm_year + 1900);
}

// Binary mode: the CR LF we write is exactly what lands in the file.
static void *open_log(const char *path)
{
    return platform.file_open(path, "a+b");
}

static void put_text(void *f, const char *text)
{
    platform.file_write(f, text, strlen(text));
}

void write_sys_log(const char *message)
{
    char path[PATH_SIZE];
    make_path(path, sizeof path, "\\Sys.log");
    void *f = open_log(path);
    if (!f)
        return;
    if (platform.file_end(f) > SYS_LOG_LIMIT) {
        platform.file_close(f);
        platform.file_delete(path);
        f = open_log(path);
        if (!f)
            return;
    }
    char stamp[LOG_STAMP_LENGTH + 1];
    time_t now = time(NULL);
    const struct tm *local = localtime(&now);
    if (local) {
        format_log_stamp(stamp, local);
        put_text(f, stamp);
    }
    put_text(f, "\r\n");
    put_text(f, message);
    put_text(f, "\r\n");
    platform.file_close(f);
}
