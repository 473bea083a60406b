#include <stdio.h>

#include "TARN_Interface.h"
#include "calls/call_lock.h"
#include "local/base_dir.h"
#include "platform/platform.h"
#include "local/sys_log.h"
#include "print/print.h"

// A marker counts as present as soon as it opens for reading; it is never
// read. The open goes straight to the system: through fopen, the C runtime's
// own calls on each handle it opens made every probe about twice as slow.
// A sharing violation says the file exists but its writer still holds it
// without sharing: the marker is there but not ready yet.
bool probe_file(const char *path, bool wait)
{
    for (int attempt = 0; attempt < PROBE_ATTEMPTS; ++attempt) {
        if (platform.file_opens_for_reading(path))
            return true;
        if (platform.last_error() != PLATFORM_SHARING_VIOLATION && !wait)
            return false;
        platform.sleep_ms(PROBE_PAUSE_MS);
    }
    return false;
}

// The wait notices a marker the moment it appears, often before its writer
// has closed it, and until then it cannot be removed: a delete refused with
// a sharing violation is tried again for a short while.
static void delete_file(const char *path)
{
    for (int attempt = 0; attempt < DELETE_ATTEMPTS; ++attempt) {
        if (platform.file_delete(path) || platform.last_error() != PLATFORM_SHARING_VIOLATION)
            return;
        platform.sleep_ms(DELETE_PAUSE_MS);
    }
}

template <size_t N> static void delete_files(const char *const (&names)[N])
{
    char path[PATH_SIZE];
    for (const char *name : names) {
        make_path(path, sizeof path, name);
        delete_file(path);
    }
}

// The print program's answers and its working copy; the job is these and
// the spool itself.
static const char *const marker_files[] = {"\\~Err.tmp", "\\~Ok.tmp", "\\~print.tmp"};
static const char *const spool_file[] = {"\\print.tmp"};

static void clear_markers()
{
    delete_files(marker_files);
}

void clear_print_job()
{
    clear_markers();
    delete_files(spool_file);
}

enum job_outcome { JOB_PRINTED, JOB_FAILED, JOB_NO_ANSWER };

// The wait's cycles add up to PRINT_WAIT_MS at least. A window procedure that
// keeps posting messages can keep every cycle short, and probes of a marker
// that another process holds open can each take 20 s, so the clock bounds
// the wait as well.
static bool wait_over(unsigned long started)
{
    return platform.tick_count() - started >= PRINT_WAIT_MS;
}

// The change notification of c:\Quelvane, made by the first hand-off that
// can have one and kept, like the service links, until the process ends:
// Wine takes some 20 ms to close one, which would hold up every answer. A
// change since the last job only makes the first wait end at once.
static void *quelvane_watch;

static void *watch_quelvane()
{
    if (!quelvane_watch) {
        char dir[PATH_SIZE];
        make_path(dir, sizeof dir, "");
        quelvane_watch = platform.watch_directory(dir);
    }
    return quelvane_watch;
}

// A watch that cannot be armed again would stay signalled and wake every
// wait at once: it is made anew. Without one, the wait goes by its period.
static void *rewatch_quelvane()
{
    if (platform.rewatch_directory(quelvane_watch))
        return quelvane_watch;
    platform.unwatch_directory(quelvane_watch);
    quelvane_watch = nullptr;
    return watch_quelvane();
}

// Probes for the print program's answer each time a file appears in or goes
// from c:\Quelvane, and every PRINT_CYCLE_MS in any case, keeping the
// caller's window messages flowing between the probes. Only a cycle that
// waited its whole period counts towards PRINT_WAIT_CYCLES, so changes in
// the directory and messages cannot end the wait early. After a change the
// probes come first and the drain follows them.
static job_outcome await_marker(unsigned long started)
{
    char err_path[PATH_SIZE], ok_path[PATH_SIZE];
    make_path(err_path, sizeof err_path, "\\~Err.tmp");
    make_path(ok_path, sizeof ok_path, "\\~Ok.tmp");
    void *watch = watch_quelvane();
    bool changed = false;
    for (int cycle = 0; cycle < PRINT_WAIT_CYCLES && !wait_over(started);) {
        if (probe_file(err_path, false))
            return JOB_FAILED;
        // A probe of a held ~Err.tmp may have run past the end of the wait.
        if (!wait_over(started) && probe_file(ok_path, false))
            return JOB_PRINTED;
        if (changed) {
            platform.pump_messages();
            watch = rewatch_quelvane();
        }
        wake_reason woke = platform.wait_message_or(watch, PRINT_CYCLE_MS);
        if (woke == WAKE_TIMEOUT)
            ++cycle;
        changed = woke == WAKE_HANDLE;
        if (!changed)
            platform.pump_messages();
    }
    return JOB_NO_ANSWER;
}

static job_outcome hand_off()
{
    // The stale markers go; the job in print.tmp stays for the print program.
    clear_markers();
    char program[PATH_SIZE];
    make_path(program, sizeof program, "\\SpoolOut.exe");
    if (!probe_file(program, true))
        return JOB_NO_ANSWER;
    write_sys_log(" call spoolout.exe");
    // A program that cannot start (WinExec gives 31 or less) will never
    // answer: the call ends at once as if no answer had come.
    unsigned long started = platform.tick_count();
    if (platform.start_hidden(program) < 32)
        return JOB_NO_ANSWER;
    return await_marker(started);
}

// Holds only the print lock: the window procedures that its message pump
// runs may call the scale, display and drawer operations, which take their
// own locks or none.
int TARN_CDECL BeginPrint(void)
{
    if (print_call_refused())
        return RC_FAIL;
    calls_held print(PRINT_CALLS);
    if (!print.held())
        return RC_FAIL;
    job_outcome outcome;
    {
        handing_off on_this_thread;
        outcome = hand_off();
    }
    clear_print_job();
    if (outcome == JOB_PRINTED)
        return RC_OK;
    if (outcome == JOB_FAILED) {
        write_sys_log(" print fail");
        return RC_FAIL;
    }
    // The error code now follows the clean-up's deletions, not the cause.
    char line[32];
    snprintf(line, sizeof line, "LastError=%d", (int)platform.last_error());
    write_sys_log(line);
    write_sys_log("SpoolOut.exe is running or not found,etc.");
    return RC_FAIL;
}
