#include <stdio.h>

#include "frame/call_lock.h"
#include "frame/frame.h"
#include "link/link.h"
#include "local/sys_log.h"
#include "print/print.h"

enum { ERROR_SHARING_VIOLATION_CODE = 32 };

// A marker counts as present as soon as it opens for reading; it is never read.
bool probe_file(const char *path, bool wait)
{
    for (int attempt = 0; attempt < PROBE_ATTEMPTS; ++attempt) {
        FILE *f = fopen(path, "rb");
        if (f) {
            fclose(f);
            return true;
        }
        if (os_last_error() != ERROR_SHARING_VIOLATION_CODE && !wait)
            return false;
        os_sleep_ms(PROBE_PAUSE_MS);
    }
    return false;
}

static void delete_files(const char *const *names, int count)
{
    char path[PATH_SIZE];
    for (int i = 0; i < count; ++i) {
        make_path(path, sizeof path, names[i]);
        os_delete_file(path);
    }
}

static const char *const job_files[] = {"\\~Err.tmp", "\\~Ok.tmp", "\\~print.tmp", "\\print.tmp"};

void clear_print_job()
{
    delete_files(job_files, 4);
}

enum Outcome { PRINTED, FAILED, NO_ANSWER };

// The wait's cycles add up to PRINT_WAIT_MS; probes of a marker that another
// process holds open can each take 20 s, so the clock bounds it as well.
static bool wait_over(unsigned long started)
{
    return os_tick_count() - started >= PRINT_WAIT_MS;
}

// Polls for the print program's answer, keeping the caller's window
// messages flowing between the polls.
static Outcome await_marker(unsigned long started)
{
    char err_path[PATH_SIZE], ok_path[PATH_SIZE];
    for (int cycle = 0; cycle < PRINT_WAIT_CYCLES && !wait_over(started); ++cycle) {
        make_path(err_path, sizeof err_path, "\\~Err.tmp");
        if (probe_file(err_path, false))
            return FAILED;
        make_path(ok_path, sizeof ok_path, "\\~Ok.tmp");
        if (!wait_over(started) && probe_file(ok_path, false))
            return PRINTED;
        os_sleep_ms(PRINT_CYCLE_MS);
        pump_messages();
    }
    return NO_ANSWER;
}

static Outcome hand_off()
{
    // The stale markers go; the job in print.tmp stays for the print program.
    delete_files(job_files, 3);
    char program[PATH_SIZE];
    make_path(program, sizeof program, "\\SpoolOut.exe");
    if (!probe_file(program, true))
        return NO_ANSWER;
    write_sys_log(" call spoolout.exe");
    // Its result is not examined: a program that did not start is noticed by
    // the missing marker.
    unsigned long started = os_tick_count();
    os_start_hidden(program);
    return await_marker(started);
}

// Holds only the print lock: the window procedures that its message pump
// runs may call the scale, display and drawer operations, which take their
// own locks or none.
int TARN_CDECL BeginPrint(void)
{
    calls_held print(PRINT_CALLS);
    Outcome outcome = hand_off();
    clear_print_job();
    if (outcome == PRINTED)
        return RC_OK;
    if (outcome == FAILED) {
        write_sys_log(" print fail");
        return RC_FAIL;
    }
    // The error code now follows the clean-up's deletions, not the cause.
    char line[32];
    snprintf(line, sizeof line, "LastError=%d", (int)os_last_error());
    write_sys_log(line);
    write_sys_log("SpoolOut.exe is running or not found,etc.");
    return RC_FAIL;
}
