// The library's cost against the raw platform: each pair runs its two sides
// in this one process, alternating A B A B call by call, so that drift of
// the machine hits both. Every library call must return 240 and every
// baseline call must move the expected bytes; a failed call stops its pair
// and is never timed.
//
//   tarn_bench [--quick]     --quick: a tenth of the calls, for a smoke run
//
// Exit status: 0 all goals met, 1 a goal missed, 2 a pair could not run.
#include <winsock.h>
#include <windows.h>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "TARN_Interface.h"
#include "frames.h"
#include "handoff.h"
#include "measure.h"
#include "raw.h"
#include "services.h"

// ---------------------------------------------------------------- failures

static std::string failure;

static bool fail(const char *format, ...)
{
    char text[300];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (failure.empty())
        failure = text;
    return false;
}

// ---------------------------------------------------------------- sides and pairs

// One call of a side: times exactly the work of that side into `us` and
// returns false (with `fail`) when the call did not do what it must.
typedef std::function<bool(double &us)> Side;

// `calls` timed calls a side, alternating A B A B call by call, after
// `warmup` untimed calls of each side.
struct Plan {
    int calls, warmup;
};

static int quick_divisor = 1;

static bool run_alternating(const Plan &plan, std::vector<Side *> sides,
                            std::vector<std::vector<double> *> samples)
{
    int calls = plan.calls / quick_divisor;
    if (calls < 1)
        calls = 1;
    double ignored;
    for (Side *side : sides)
        for (int i = 0; i < plan.warmup; i++)
            if (!(*side)(ignored))
                return false;
    for (auto *s : samples)
        s->reserve((size_t)calls);
    for (int i = 0; i < calls; i++)
        for (size_t k = 0; k < sides.size(); k++) {
            double us;
            if (!(*sides[k])(us))
                return false;
            samples[k]->push_back(us);
        }
    return true;
}

enum GoalKind { RATIO_AT_MOST, SHOWN_ONLY };

struct Row {
    std::string pair, a_label, b_label;
    GoalKind goal;
    double limit;
    bool in_ms;  // print in milliseconds instead of microseconds
    Summary a, b;
    std::string failure;

    bool ran() const { return failure.empty() && a.count > 0 && b.count > 0; }
    double ratio() const { return b.median > 0 ? a.median / b.median : 0; }
    bool met() const
    {
        if (!ran())
            return false;
        if (goal == RATIO_AT_MOST)
            return ratio() <= limit;
        return true;
    }
};

// A deque: rows are filled in through references while later rows are added.
static std::deque<Row> rows;

static Row &add_row(const char *pair, const char *a_label, const char *b_label, GoalKind goal,
                    double limit, bool in_ms = false)
{
    rows.push_back(Row{pair, a_label, b_label, goal, limit, in_ms, {}, {}, {}});
    return rows.back();
}

// Runs one pair and files its row; a failure ends the pair, not the run.
static void run_pair(Row &row, const Plan &plan, Side a, Side b)
{
    std::vector<double> sa, sb;
    failure.clear();
    if (run_alternating(plan, {&a, &b}, {&sa, &sb})) {
        row.a = summarize(sa);
        row.b = summarize(sb);
    } else {
        row.failure = failure;
    }
    printf("  %-12s %s\n", row.pair.c_str(), row.ran() ? "done" : row.failure.c_str());
}

// ---------------------------------------------------------------- the library

struct Exports {
    int(__cdecl *read_standard)(char *);
    int(__cdecl *set_tare_bykey)(char *);
    int(__cdecl *ShowBalance)(int, int, int);
    int(__cdecl *PrintText)(const char *, int);
    int(__cdecl *BeginPrint)(void);
};

static std::string dir_of_program;

static std::string beside_program(const char *name)
{
    if (dir_of_program.empty()) {
        char path[MAX_PATH];
        DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
        std::string p(path, n);
        dir_of_program = p.substr(0, p.find_last_of("\\/") + 1);
    }
    return dir_of_program + name;
}

template <class F>
static bool resolve(HMODULE dll, const char *name, F &out)
{
    out = (F)(void *)GetProcAddress(dll, name);
    return out != nullptr || fail("TARN_Interface.dll has no export %s", name);
}

static bool resolve_exports(HMODULE dll, Exports &e)
{
    return resolve(dll, "read_standard", e.read_standard) &&
           resolve(dll, "set_tare_bykey", e.set_tare_bykey) &&
           resolve(dll, "ShowBalance", e.ShowBalance) && resolve(dll, "PrintText", e.PrintText) &&
           resolve(dll, "BeginPrint", e.BeginPrint);
}

// ---------------------------------------------------------------- raw sockets

// One request's round trip (raw.h), timed, and its reply checked.
enum Check { NO_CHECK, CHECK_FIRST };
static bool raw_exchange(SOCKET s, const unsigned char *request, const unsigned char *reply,
                         int reply_length, bool wait_readable, double &us, Check check = NO_CHECK)
{
    char buffer[256];
    int64_t t0 = qpc_now();
    RawTrip t = raw_round_trip(s, (const char *)request, 8, check == CHECK_FIRST, wait_readable,
                               buffer, sizeof buffer);
    int64_t t1 = qpc_now();
    if (t.was_waiting)
        return fail("raw exchange: bytes were waiting before the send");
    if (t.sent != 8 || t.ready != 1)
        return fail("raw exchange: send %d, select %d (error %d)", t.sent, t.ready,
                    WSAGetLastError());
    if (t.received != reply_length || memcmp(buffer, reply, (size_t)reply_length) != 0)
        return fail("raw exchange: received %d bytes, expected the %d-byte reply", t.received,
                    reply_length);
    us = qpc_to_us(t1 - t0);
    return true;
}

// ---------------------------------------------------------------- c:\Quelvane

static const char QUELVANE[] = "c:\\Quelvane";
static const char PRINT_PROGRAM[] = "c:\\Quelvane\\SpoolOut.exe";
static const char PRINT_PROGRAM_SAVED[] = "c:\\Quelvane\\SpoolOut.exe.bench-saved";

static long long file_size(const char *path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data))
        return -1;
    return ((long long)data.nFileSizeHigh << 32) | data.nFileSizeLow;
}

static std::string read_file(const char *path)
{
    std::string bytes;
    FILE *f = fopen(path, "rb");
    if (!f)
        return bytes;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.append(chunk, n);
    fclose(f);
    return bytes;
}

// ---------------------------------------------------------------- the pairs

static char reading[64];
static char tare_text[256];

static void scale_read_pair(const Exports &e, SOCKET raw)
{
    Row &row = add_row("scale read", "read_standard (DLL)", "check + send + select + recv",
                       RATIO_AT_MOST, 1.05);
    run_pair(
        row, {10000, 100},
        [&](double &us) {
            reading[0] = reading[1] = 0;  // so that the check sees this call's reading
            int64_t t0 = qpc_now();
            int rc = e.read_standard(reading);
            int64_t t1 = qpc_now();
            if (rc != RC_OK)
                return fail("read_standard returned %d", rc);
            if (reading[0] != READING_STATUS || strcmp(reading + 1, READING_TEXT) != 0)
                return fail("read_standard wrote status %d, text \"%.20s\"", reading[0],
                            reading + 1);
            us = qpc_to_us(t1 - t0);
            return true;
        },
        [&](double &us) {
            return raw_exchange(raw, READ_REQUEST, READ_REPLY, sizeof READ_REPLY, true, us,
                                CHECK_FIRST);
        });
}

// What the check before a send costs, against the baselines without it:
// shown only, on connections of their own as the readiness wait below.
static void readiness_check_rows(SOCKET raw, SOCKET raw_plain, SOCKET display_checked,
                                 SOCKET display_plain)
{
    Row &scale = add_row("  check", "check + send + select + recv", "send + select + recv",
                         SHOWN_ONLY, 0);
    run_pair(
        scale, {10000, 100},
        [&](double &us) {
            return raw_exchange(raw, READ_REQUEST, READ_REPLY, sizeof READ_REPLY, true, us,
                                CHECK_FIRST);
        },
        [&](double &us) {
            return raw_exchange(raw_plain, READ_REQUEST, READ_REPLY, sizeof READ_REPLY, true, us);
        });
    Row &display = add_row("  check", "check + send of the 50 bytes", "send of the 50 bytes",
                           SHOWN_ONLY, 0);
    auto send_balance = [](SOCKET s, Check check, double &us) {
        int64_t t0 = qpc_now();
        if (check == CHECK_FIRST && !nothing_waiting(s))
            return fail("raw display: bytes were waiting before the send");
        int sent = send(s, BALANCE_COMMAND, BALANCE_LENGTH, 0);
        int64_t t1 = qpc_now();
        if (sent != BALANCE_LENGTH)
            return fail("raw send of the display command: %d (error %d)", sent,
                        WSAGetLastError());
        us = qpc_to_us(t1 - t0);
        return true;
    };
    run_pair(
        display, {10000, 100},
        [&](double &us) { return send_balance(display_checked, CHECK_FIRST, us); },
        [&](double &us) { return send_balance(display_plain, NO_CHECK, us); });
}

// The readiness wait on its own: the raw exchange with and without select,
// in a pairing of their own (a third side would leave the library's service
// thread idle longer than the others between requests). Each side has its
// own connection.
static void readiness_wait_row(SOCKET raw, SOCKET raw_plain)
{
    Row &row = add_row("  select wait", "send + select + recv", "send + recv", SHOWN_ONLY, 0);
    run_pair(
        row, {10000, 100},
        [&](double &us) {
            return raw_exchange(raw, READ_REQUEST, READ_REPLY, sizeof READ_REPLY, true, us);
        },
        [&](double &us) {
            return raw_exchange(raw_plain, READ_REQUEST, READ_REPLY, sizeof READ_REPLY, false, us);
        });
}

static void tare_pair(const Exports &e, SOCKET raw)
{
    Row &row = add_row("tare", "set_tare_bykey (DLL)", "check + send + select + recv",
                       RATIO_AT_MOST, 1.05);
    run_pair(
        row, {10000, 100},
        [&](double &us) {
            memset(tare_text, 0, 4);
            int64_t t0 = qpc_now();
            int rc = e.set_tare_bykey(tare_text);
            int64_t t1 = qpc_now();
            if (rc != RC_OK)
                return fail("set_tare_bykey returned %d", rc);
            if (memcmp(tare_text, "OK\r\n", 4) != 0)
                return fail("set_tare_bykey wrote \"%.4s\", not the reply text", tare_text);
            us = qpc_to_us(t1 - t0);
            return true;
        },
        [&](double &us) {
            return raw_exchange(raw, TARE_REQUEST, TARE_REPLY, sizeof TARE_REPLY, true, us,
                                CHECK_FIRST);
        });
}

static void display_pair(const Exports &e, SOCKET raw, Service *display)
{
    Row &row = add_row("display", "ShowBalance (DLL)", "check + send of the 50 bytes",
                       RATIO_AT_MOST, 1.10);
    long long library_calls = 0, raw_calls = 0;
    run_pair(
        row, {10000, 100},
        [&](double &us) {
            int64_t t0 = qpc_now();
            int rc = e.ShowBalance(BALANCE_1, BALANCE_2, BALANCE_3);
            int64_t t1 = qpc_now();
            if (rc != RC_OK)
                return fail("ShowBalance returned %d", rc);
            library_calls++;
            us = qpc_to_us(t1 - t0);
            return true;
        },
        [&](double &us) {
            int64_t t0 = qpc_now();
            if (!nothing_waiting(raw))
                return fail("raw display: bytes were waiting before the send");
            int sent = send(raw, BALANCE_COMMAND, BALANCE_LENGTH, 0);
            int64_t t1 = qpc_now();
            if (sent != BALANCE_LENGTH)
                return fail("raw send of the display command: %d (error %d)", sent,
                            WSAGetLastError());
            raw_calls++;
            us = qpc_to_us(t1 - t0);
            return true;
        });
    if (!row.ran())
        return;
    // What the service got: the library's link is connection 0, the raw one 1.
    char head[BALANCE_LENGTH];
    if (!wait_bytes(display, 0, library_calls * BALANCE_LENGTH) ||
        !wait_bytes(display, 1, raw_calls * BALANCE_LENGTH))
        row.failure = "the display service did not receive every command";
    else if (bytes_received(display, 0) != library_calls * BALANCE_LENGTH ||
             first_bytes(display, 0, head, sizeof head) != sizeof head ||
             memcmp(head, BALANCE_COMMAND, BALANCE_LENGTH) != 0)
        row.failure = "the display service received other bytes than the showbalance command";
}

static void spool_pair(const Exports &e)
{
    Row &row = add_row("spool", "PrintText 20,480 B (DLL)", "fopen + fwrite + fclose",
                       RATIO_AT_MOST, 2.0);
    std::string text, records;
    make_spool_job(&text, &records);
    bool checked = false;
    run_pair(
        row, {500, 5},
        [&](double &us) {
            DeleteFileA(SPOOL);
            int64_t t0 = qpc_now();
            int rc = e.PrintText(text.c_str(), 24);
            int64_t t1 = qpc_now();
            if (rc != RC_OK)
                return fail("PrintText returned %d", rc);
            if (!checked) {
                std::string got = read_file(SPOOL);
                if (got != records) {
                    size_t at = 0;
                    while (at < got.size() && at < records.size() && got[at] == records[at])
                        at++;
                    return fail("PrintText wrote %u bytes, not the %u of the 512 records "
                                "(they differ from byte %u)",
                                (unsigned)got.size(), (unsigned)records.size(), (unsigned)at);
                }
            }
            checked = true;
            if (file_size(SPOOL) != (long long)records.size())
                return fail("PrintText left %lld bytes, not %u", file_size(SPOOL),
                            (unsigned)records.size());
            us = qpc_to_us(t1 - t0);
            return true;
        },
        [&](double &us) {
            DeleteFileA(SPOOL);
            int64_t t0 = qpc_now();
            FILE *f = fopen(SPOOL, "ab");
            size_t written = f ? fwrite(records.data(), 1, records.size(), f) : 0;
            int closed = f ? fclose(f) : EOF;
            int64_t t1 = qpc_now();
            if (written != records.size() || closed != 0)
                return fail("fopen/fwrite/fclose of %s failed", SPOOL);
            us = qpc_to_us(t1 - t0);
            return true;
        });
    DeleteFileA(SPOOL);
}

// Puts the bench's print program in place of c:\Quelvane\SpoolOut.exe,
// keeping any program already there for restore_print_program.
static bool install_print_program()
{
    if (GetFileAttributesA(PRINT_PROGRAM) != INVALID_FILE_ATTRIBUTES &&
        !MoveFileExA(PRINT_PROGRAM, PRINT_PROGRAM_SAVED, MOVEFILE_REPLACE_EXISTING))
        return fail("cannot set %s aside", PRINT_PROGRAM);
    if (!CopyFileA(beside_program("bench_spoolout.exe").c_str(), PRINT_PROGRAM, FALSE))
        return fail("cannot copy bench_spoolout.exe to %s", PRINT_PROGRAM);
    return true;
}

static void restore_print_program()
{
    DeleteFileA(PRINT_PROGRAM);
    if (GetFileAttributesA(PRINT_PROGRAM_SAVED) != INVALID_FILE_ATTRIBUTES)
        MoveFileExA(PRINT_PROGRAM_SAVED, PRINT_PROGRAM, MOVEFILE_REPLACE_EXISTING);
}

// The job's files, in the order the library deletes them after a hand-off.
static const char *const JOB_FILES[] = {"c:\\Quelvane\\~Err.tmp", "c:\\Quelvane\\~Ok.tmp",
                                        "c:\\Quelvane\\~print.tmp", SPOOL};
static const char *const ERR_MARKER = JOB_FILES[0];
static const char *const OK_MARKER = JOB_FILES[1];

static bool opens_for_reading(const char *path)
{
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}

// The print program stores its stamp right after the marker exists; `us` is
// the time from there to `end`. Then the program is let exit before the next
// hand-off starts: it owns the mutex until then (a failed open: it is gone).
static bool print_program_done(HandoffStamp *stamp, int64_t end, double &us)
{
    for (int waited = 0; stamp->marker_qpc == 0; waited++) {
        if (waited == 2000)
            return fail("the print program left no stamp");
        Sleep(1);
    }
    us = qpc_to_us(end - stamp->marker_qpc);
    HANDLE running = OpenMutexA(SYNCHRONIZE, FALSE, HANDOFF_RUNNING_NAME);
    if (!running)
        return true;
    DWORD waited = WaitForSingleObject(running, 5000);
    if (waited == WAIT_ABANDONED || waited == WAIT_OBJECT_0)
        ReleaseMutex(running);
    CloseHandle(running);
    return waited != WAIT_TIMEOUT || fail("the print program did not exit");
}

// The platform's part of a hand-off, made raw: the print program started as
// the library starts it, and once ~Ok.tmp exists the same waits and calls
// that BeginPrint makes: a wait on a change notification of c:\Quelvane (or
// the 10 ms period), the probes of ~Err.tmp and ~Ok.tmp after each change,
// and the deletion of the job's four files. Timed from the moment the marker
// exists to the last deletion.
static bool raw_handoff(HANDLE watch, HandoffStamp *stamp, double &us)
{
    // Opened as the spool writer opens it: under Wine, deleting a file that
    // "wb" made took some 0.6 ms, one that "a+b" made 0.3 ms.
    FILE *spool = fopen(SPOOL, "a+b");
    if (!spool || fputs("bench receipt line", spool) < 0 || fclose(spool) != 0)
        return fail("cannot write %s for the raw hand-off", SPOOL);
    InterlockedExchange64(&stamp->marker_qpc, 0);
    if (WinExec(PRINT_PROGRAM, SW_HIDE) <= 31)
        return fail("WinExec of %s failed", PRINT_PROGRAM);
    bool changed = false, found = false;
    for (int cycle = 0; cycle < 12000;) {  // 120 s, as the library waits
        if (opens_for_reading(ERR_MARKER))
            return fail("the raw hand-off found ~Err.tmp");
        found = opens_for_reading(OK_MARKER);
        if (found)
            break;
        if (changed)
            FindNextChangeNotification(watch);
        DWORD woke = MsgWaitForMultipleObjectsEx(1, &watch, 10, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woke == WAIT_TIMEOUT)
            ++cycle;
        changed = woke == WAIT_OBJECT_0;
    }
    for (const char *path : JOB_FILES)
        DeleteFileA(path);
    int64_t done = qpc_now();
    if (!found)
        return fail("the raw hand-off found no ~Ok.tmp");
    return print_program_done(stamp, done, us);
}

// BeginPrint against the same platform calls made raw, and, shown only,
// against the 10 ms probe period that paced the wait before it woke on
// changes.
static void handoff_pair(const Exports &e)
{
    Row &row = add_row("hand-off", "~Ok.tmp made -> BeginPrint returns",
                       "the same wait and file calls, raw", RATIO_AT_MOST, 1.10, true);
    Row &period = add_row("  period", "~Ok.tmp made -> BeginPrint returns",
                          "probe period: Sleep(10)", SHOWN_ONLY, 0, true);
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        sizeof(HandoffStamp), HANDOFF_STAMP_NAME);
    HandoffStamp *stamp =
        mapping ? (HandoffStamp *)MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof *stamp)
                : nullptr;
    HANDLE watch = FindFirstChangeNotificationA(QUELVANE, FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
    failure.clear();
    if (!stamp || watch == INVALID_HANDLE_VALUE || !install_print_program()) {
        period.failure = row.failure = !stamp ? "cannot share the hand-off stamp"
                                       : watch == INVALID_HANDLE_VALUE
                                           ? "cannot watch c:\\Quelvane"
                                           : failure;
        printf("  %-12s %s\n", row.pair.c_str(), row.failure.c_str());
        return;
    }
    Side library = [&](double &us) {
        int rc = e.PrintText("bench receipt line", 24);
        if (rc != RC_OK)
            return fail("PrintText before BeginPrint returned %d", rc);
        InterlockedExchange64(&stamp->marker_qpc, 0);
        rc = e.BeginPrint();
        int64_t returned = qpc_now();
        if (rc != RC_OK)
            return fail("BeginPrint returned %d", rc);
        if (GetFileAttributesA(SPOOL) != INVALID_FILE_ATTRIBUTES)
            return fail("BeginPrint returned 240 but left print.tmp");
        return print_program_done(stamp, returned, us);
    };
    run_pair(row, {200, 2}, library, [&](double &us) { return raw_handoff(watch, stamp, us); });
    run_pair(period, {20, 1}, library, [&](double &us) {
        int64_t t0 = qpc_now();
        Sleep(10);
        us = qpc_to_us(qpc_now() - t0);
        return true;
    });
    restore_print_program();
    FindCloseChangeNotification(watch);
    UnmapViewOfFile(stamp);
    CloseHandle(mapping);
}

// The baseline's start-up: the two connects on a thread of their own, as
// the library makes them off the loader lock. 1 when both connected.
static DWORD WINAPI connect_both(void *)
{
    bool ask = true;  // as a freshly loaded library
    SOCKET s1 = raw_connect(3002, &ask);
    SOCKET s2 = raw_connect(3005, &ask);
    return s1 != INVALID_SOCKET && s2 != INVALID_SOCKET;
}

// One load in a process of its own, timed inside it: once loaded, the
// library stays for the life of the process, so each load of the pair needs
// a fresh one. Both sides first load what a host has loaded before it loads
// us (the system DLLs that the library imports; Wine brings user32 up in
// some 50 ms) and start Windows Sockets. The library's side ends when its
// first call returns, which waits for the start-up and its two connects;
// the baseline makes its two on a thread too and waits for it.
// The exit status is the time in microseconds, 0 when the load failed.
static int load_once(const char *which)
{
    LoadLibraryA("user32.dll");
    LoadLibraryA("wsock32.dll");
    WSADATA data;
    if (WSAStartup(MAKEWORD(1, 1), &data) != 0)
        return 0;
    int64_t t0 = qpc_now();
    if (strcmp(which, "tarn") == 0) {
        HMODULE h = LoadLibraryA(beside_program("TARN_Interface.dll").c_str());
        auto print_text = h ? (int(__cdecl *)(const char *, int))(void *)GetProcAddress(
                                  h, "PrintText")
                            : nullptr;
        if (!print_text || print_text("", 11) != RC_SIZE_LOW)
            return 0;
    } else {
        HMODULE h = LoadLibraryA(beside_program("bench_empty.dll").c_str());
        BOOL freed = h ? FreeLibrary(h) : FALSE;
        HANDLE connects = CreateThread(nullptr, 0, connect_both, nullptr, 0, nullptr);
        DWORD connected = 0;
        if (!connects || WaitForSingleObject(connects, 30000) != WAIT_OBJECT_0 ||
            !GetExitCodeThread(connects, &connected) || !freed || !connected)
            return 0;
        CloseHandle(connects);
    }
    int64_t us = (int64_t)qpc_to_us(qpc_now() - t0);
    return us < 1 ? 1 : (int)us;
}

static bool load_in_child(const char *which, double &us)
{
    std::string command = "\"" + beside_program("tarn_bench.exe") + "\" --load-once " + which;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
        return fail("cannot start %s (%lu)", command.c_str(), GetLastError());
    DWORD status = 0;
    bool ended = WaitForSingleObject(pi.hProcess, 30000) == WAIT_OBJECT_0 &&
                 GetExitCodeProcess(pi.hProcess, &status);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    if (!ended || status == 0 || status == STILL_ACTIVE)
        return fail("a load of %s in a process of its own failed", which);
    us = (double)status;
    return true;
}

static void load_pair(Service *scale, Service *display)
{
    Row &row = add_row("load", "LoadLibrary + start-up (DLL)",
                       "empty DLL + 2 asking connects on a thread", RATIO_AT_MOST, 1.5);
    // Every load opens both links; none of them is used, so the services
    // close each at once.
    set_accept_only(scale, true);
    set_accept_only(display, true);
    long scale_before = accepted(scale), display_before = accepted(display);
    long connects = 0;
    run_pair(
        row, {40, 1},
        [&](double &us) {
            connects++;
            return load_in_child("tarn", us);
        },
        [&](double &us) {
            connects++;
            return load_in_child("empty", us);
        });
    if (row.ran() && (!wait_accepted(scale, scale_before + connects) ||
                      !wait_accepted(display, display_before + connects) ||
                      accepted(scale) != scale_before + connects ||
                      accepted(display) != display_before + connects))
        row.failure = "a load did not connect both links";
}

// The scale service for real scales, scale-service.exe, between the DLL and
// a virtual SMA scale on a loopback port: read_standard through it (A)
// against the two exchanges it cannot avoid made raw one after the other
// (B): the DLL's request and reply against a stand-in service, then the W
// request and reply against the same virtual scale, each with the check
// before its send.
static bool raw_bytes_exchange(SOCKET s, const char *request, int request_length,
                               const char *reply, int reply_length, double &us)
{
    char buffer[256];
    int64_t t0 = qpc_now();
    RawTrip t = raw_round_trip(s, request, request_length, true, true, buffer, sizeof buffer);
    int64_t t1 = qpc_now();
    if (t.was_waiting)
        return fail("raw exchange: bytes were waiting before the send");
    if (t.sent != request_length || t.received != reply_length ||
        memcmp(buffer, reply, (size_t)reply_length) != 0)
        return fail("raw exchange: sent %d, received %d bytes, expected %d", t.sent, t.received,
                    reply_length);
    us = qpc_to_us(t1 - t0);
    return true;
}

static bool wait_port(int port, int timeout_ms)
{
    for (int waited = 0; waited < timeout_ms; waited += 20) {
        SOCKET s = raw_connect(port);
        if (s != INVALID_SOCKET) {
            closesocket(s);
            return true;
        }
        Sleep(20);
    }
    return false;
}

static void service_pair(Service *scale)
{
    Row &row = add_row("scale service", "read_standard via scale-service.exe",
                       "DLL hop + W hop, each check + send + select + recv", RATIO_AT_MOST, 1.15);
    Service *sma = start_sma_scale();
    Service *stand_in = start_scale_stand_in(0);
    if (!sma || !stand_in) {
        row.failure = "the virtual SMA scale or the stand-in did not start";
        return;
    }
    stop_listening(scale);  // 3002 goes to scale-service.exe
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    std::string ini = std::string(dir) + "bench-scale-service.ini";
    FILE *f = fopen(ini.c_str(), "wb");
    if (f) {
        fprintf(f, "[scale]\r\ndevice=tcp:127.0.0.1:%d\r\nprotocol=sma\r\ntimeout=300\r\n",
                service_port(sma));
        fclose(f);
    }
    std::string exe = beside_program("scale-service.exe");
    std::string command = "\"" + exe + "\" --quiet --config \"" + ini + "\"";
    // Its console lines go nowhere: the bench's output is the table.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE nul = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA si;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = si.hStdOutput = si.hStdError = nul;
    PROCESS_INFORMATION pi;
    memset(&pi, 0, sizeof pi);
    BOOL started = f && CreateProcessA(exe.c_str(), &command[0], nullptr, nullptr, TRUE, 0,
                                       nullptr, nullptr, &si, &pi);
    CloseHandle(nul);
    if (!started) {
        row.failure = "scale-service.exe did not start";
        return;
    }
    CloseHandle(pi.hThread);
    HMODULE dll = nullptr;
    SOCKET raw_stand_in = INVALID_SOCKET, raw_sma = INVALID_SOCKET;
    Exports e;
    if (!wait_accepted(sma, 1) || !wait_port(3002, 10000)) {
        row.failure = "scale-service.exe did not listen or open the virtual scale";
    } else if (!(dll = LoadLibraryA(beside_program("TARN_Interface.dll").c_str())) ||
               !resolve_exports(dll, e)) {
        row.failure = "cannot load TARN_Interface.dll";
    } else if ((raw_stand_in = raw_connect(service_port(stand_in))) == INVALID_SOCKET ||
               (raw_sma = raw_connect(service_port(sma))) == INVALID_SOCKET) {
        row.failure = "raw connections failed";
    } else {
        run_pair(
            row, {3000, 50},
            [&](double &us) {
                reading[0] = reading[1] = 0;
                int64_t t0 = qpc_now();
                int rc = e.read_standard(reading);
                int64_t t1 = qpc_now();
                if (rc != RC_OK)
                    return fail("read_standard through scale-service returned %d", rc);
                if (reading[0] != SERVICE_READING_STATUS ||
                    strcmp(reading + 1, SERVICE_READING_TEXT) != 0)
                    return fail("read_standard wrote status %d, text \"%.20s\"", reading[0],
                                reading + 1);
                us = qpc_to_us(t1 - t0);
                return true;
            },
            [&](double &us) {
                double dll_hop, scale_hop;
                if (!raw_bytes_exchange(raw_stand_in, (const char *)READ_REQUEST, 8,
                                        (const char *)READ_REPLY, (int)sizeof READ_REPLY, dll_hop) ||
                    !raw_bytes_exchange(raw_sma, SMA_WEIGHT_REQUEST, (int)sizeof SMA_WEIGHT_REQUEST - 1,
                                        SMA_WEIGHT_REPLY, (int)sizeof SMA_WEIGHT_REPLY - 1, scale_hop))
                    return false;
                us = dll_hop + scale_hop;
                return true;
            });
        if (row.ran() && (unexpected_requests(sma) != 0 || unexpected_requests(stand_in) != 0))
            row.failure = "the virtual scale or the stand-in got requests it does not know";
    }
    if (dll)
        FreeLibrary(dll);
    if (raw_stand_in != INVALID_SOCKET)
        closesocket(raw_stand_in);
    if (raw_sma != INVALID_SOCKET)
        closesocket(raw_sma);
    TerminateProcess(pi.hProcess, 0);
    WaitForSingleObject(pi.hProcess, 5000);
    CloseHandle(pi.hProcess);
    DeleteFileA(ini.c_str());
}

// ---------------------------------------------------------------- the table

static std::string amount(const Summary &s, bool in_ms)
{
    char text[32];
    if (in_ms)
        snprintf(text, sizeof text, "%.2f ms", s.median / 1000.0);
    else
        snprintf(text, sizeof text, "%.1f us", s.median);
    return text;
}

static std::string percentile90(const Summary &s, bool in_ms)
{
    Summary p = s;
    p.median = s.p90;
    return amount(p, in_ms);
}

static void print_table()
{
    printf("\n| Pair | A | A median | A p90 | B | B median | B p90 | A/B | Goal | Met |\n");
    printf("|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Row &r : rows) {
        char goal[40], ratio[16];
        if (r.goal == RATIO_AT_MOST)
            snprintf(goal, sizeof goal, "ratio <= %.2f", r.limit);
        else
            snprintf(goal, sizeof goal, "(shown only)");
        if (!r.ran()) {
            printf("| %s | %s | - | - | %s | - | - | - | %s | NOT RUN: %s |\n", r.pair.c_str(),
                   r.a_label.c_str(), r.b_label.c_str(), goal, r.failure.c_str());
            continue;
        }
        snprintf(ratio, sizeof ratio, "%.3f", r.ratio());
        printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", r.pair.c_str(),
               r.a_label.c_str(), amount(r.a, r.in_ms).c_str(), percentile90(r.a, r.in_ms).c_str(),
               r.b_label.c_str(), amount(r.b, r.in_ms).c_str(), percentile90(r.b, r.in_ms).c_str(),
               ratio, goal, r.goal == SHOWN_ONLY ? "-" : r.met() ? "yes" : "NO");
    }
}

// ---------------------------------------------------------------- main

int main(int argc, char **argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc == 3 && strcmp(argv[1], "--load-once") == 0)
        return load_once(argv[2]);
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--quick") == 0)
            quick_divisor = 10;
        else {
            fprintf(stderr, "usage: tarn_bench [--quick]\n");
            return 2;
        }
    }
    Service *scale = start_scale_service();
    Service *display = start_display_service();
    if (!scale || !display)
        return 2;
    CreateDirectoryA(QUELVANE, nullptr);

    HMODULE dll = LoadLibraryA(beside_program("TARN_Interface.dll").c_str());
    Exports e;
    if (!dll || !resolve_exports(dll, e)) {
        fprintf(stderr, "bench: cannot load TARN_Interface.dll: %s\n",
                failure.empty() ? "LoadLibrary failed" : failure.c_str());
        return 2;
    }
    // The start-up opened both links: connection 0 of each service.
    if (!wait_accepted(scale, 1) || !wait_accepted(display, 1)) {
        fprintf(stderr, "bench: the library's start-up did not connect to both services\n");
        return 2;
    }
    SOCKET raw_scale = raw_connect(3002), raw_scale_plain = raw_connect(3002);
    SOCKET raw_display = raw_connect(3005);
    if (raw_scale == INVALID_SOCKET || raw_scale_plain == INVALID_SOCKET ||
        raw_display == INVALID_SOCKET || !wait_accepted(scale, 3) || !wait_accepted(display, 2)) {
        fprintf(stderr, "bench: raw connections to the services failed\n");
        return 2;
    }
    // The display pair checks what the service got on connections 0 and 1;
    // the rows of the check's cost have connections of their own after them.
    SOCKET raw_display_checked = raw_connect(3005), raw_display_plain = raw_connect(3005);
    if (raw_display_checked == INVALID_SOCKET || raw_display_plain == INVALID_SOCKET ||
        !wait_accepted(display, 4)) {
        fprintf(stderr, "bench: raw connections to the services failed\n");
        return 2;
    }

    printf("Running the pairs (A library, B baseline, alternating call by call):\n");
    scale_read_pair(e, raw_scale);
    readiness_check_rows(raw_scale, raw_scale_plain, raw_display_checked, raw_display_plain);
    readiness_wait_row(raw_scale, raw_scale_plain);
    tare_pair(e, raw_scale);
    display_pair(e, raw_display, display);
    spool_pair(e);
    handoff_pair(e);
    if (unexpected_requests(scale) != 0)
        rows.front().failure = "the scale service received requests it does not know";
    // The library stays loaded for the life of the process; the loads are
    // timed in processes of their own.
    load_pair(scale, display);
    service_pair(scale);

    print_table();
    bool all_ran = true, all_met = true;
    for (const Row &r : rows) {
        all_ran = all_ran && r.ran();
        all_met = all_met && r.met();
    }
    if (!all_ran)
        return 2;
    return all_met ? 0 : 1;
}
