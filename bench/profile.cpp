// Where the time of a library call goes: a bench build of the static library
// whose calls into the platform (Winsock, the C runtime's files, the Win32
// file and time calls, and the formatting of mingw's vsnprintf) are timed one
// by one. For each operation it prints the mean time of a call and how much
// of it each platform function took; the rest is the library's own code.
// The same probes time the raw baselines, so both sides can be compared
// call for call.
#include <winsock.h>
#include <windows.h>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <functional>
#include <string>
#include <type_traits>

#include "TARN_Interface.h"
#include "start/start.h"
#include "frames.h"
#include "imports.h"
#include "measure.h"
#include "raw.h"
#include "services.h"

// ---------------------------------------------------------------- probes

enum { MAX_PROBES = 24 };
struct Probe {
    const char *name;
    void *real;
};
struct Tally {
    int64_t ticks;
    long calls;
};
static Probe probes[MAX_PROBES];
// Two sides are profiled in alternation; each keeps its own tallies.
static Tally tallies[2][MAX_PROBES];
static int side;
static volatile DWORD profiling_thread;  // 0: not profiling

static bool probing() { return profiling_thread && GetCurrentThreadId() == profiling_thread; }

static void count_call(int probe, int64_t started)
{
    tallies[side][probe].ticks += qpc_now() - started;
    tallies[side][probe].calls++;
}

template <int K, class R, class... A>
static R WINAPI timed_stdcall(A... a)
{
    R(WINAPI * real)(A...) = (R(WINAPI *)(A...))probes[K].real;
    if (!probing())
        return real(a...);
    int64_t t0 = qpc_now();
    if constexpr (std::is_void<R>::value) {
        real(a...);
        count_call(K, t0);
    } else {
        R r = real(a...);
        count_call(K, t0);
        return r;
    }
}

template <int K, class R, class... A>
static R __cdecl timed_cdecl(A... a)
{
    R(__cdecl * real)(A...) = (R(__cdecl *)(A...))probes[K].real;
    if (!probing())
        return real(a...);
    int64_t t0 = qpc_now();
    R r = real(a...);
    count_call(K, t0);
    return r;
}

template <int K, class R, class... A>
static void probe_stdcall(const char *name, R(WINAPI *)(A...))
{
    probes[K].name = name;
    redirect_import(name, (void *)&timed_stdcall<K, R, A...>, &probes[K].real);
}

template <int K, class R, class... A>
static void probe_cdecl(const char *name, R(__cdecl *)(A...))
{
    probes[K].name = name;
    redirect_import(name, (void *)&timed_cdecl<K, R, A...>, &probes[K].real);
}

// mingw's formatting is linked in, not imported: wrapped at link time.
enum { VSNPRINTF = MAX_PROBES - 1 };
extern "C" int __real___mingw_vsnprintf(char *, size_t, const char *, va_list);
extern "C" int __wrap___mingw_vsnprintf(char *buffer, size_t size, const char *format,
                                         va_list args)
{
    if (!probing())
        return __real___mingw_vsnprintf(buffer, size, format, args);
    int64_t t0 = qpc_now();
    int r = __real___mingw_vsnprintf(buffer, size, format, args);
    tallies[side][VSNPRINTF].ticks += qpc_now() - t0;
    tallies[side][VSNPRINTF].calls++;
    return r;
}

static void install_probes()
{
    probe_stdcall<0>("send", &send);
    probe_stdcall<1>("recv", &recv);
    probe_stdcall<2>("select", &select);
    probe_stdcall<3>("GetTickCount", &GetTickCount);
    probe_stdcall<4>("DeleteFileA", &DeleteFileA);
    probe_stdcall<5>("CreateFileA", &CreateFileA);
    probe_cdecl<6>("fopen", &fopen);
    probe_cdecl<7>("fclose", &fclose);
    probe_cdecl<8>("fwrite", &fwrite);
    probe_cdecl<9>("fread", &fread);
    probe_cdecl<10>("fputs", &fputs);
    probe_cdecl<11>("fseek", &fseek);
    probe_cdecl<12>("ftell", &ftell);
    probe_cdecl<13>("memset", &memset);
    probe_cdecl<14>("memcpy", &memcpy);
    probe_cdecl<15>("strlen", &strlen);
    // The lock of each kind of call: what it costs on one thread.
    probe_stdcall<16>("EnterCriticalSection", &EnterCriticalSection);
    probe_stdcall<17>("LeaveCriticalSection", &LeaveCriticalSection);
    probes[VSNPRINTF].name = "__mingw_vsnprintf";
}

// ---------------------------------------------------------------- one profile

// What a probe costs: a do-nothing function called through the same kind of
// probe. `added` is what each probed call adds to the time of its caller,
// `inside` what the probe's own reading includes beyond the function.
enum { NOOP = MAX_PROBES - 2 };
static double added_us, inside_us;

__attribute__((noinline)) static int __cdecl noop(int x)
{
    asm volatile("" ::: "memory");
    return x;
}

static void calibrate()
{
    const int n = 200000;
    probes[NOOP].real = (void *)noop;
    int (*volatile bare)(int) = noop;
    int (*volatile probed)(int) = timed_cdecl<NOOP, int, int>;
    int64_t t0 = qpc_now();
    for (int i = 0; i < n; i++)
        bare(i);
    int64_t t1 = qpc_now();
    profiling_thread = GetCurrentThreadId();
    for (int i = 0; i < n; i++)
        probed(i);
    int64_t t2 = qpc_now();
    profiling_thread = 0;
    added_us = (qpc_to_us(t2 - t1) - qpc_to_us(t1 - t0)) / n;
    inside_us = qpc_to_us(tallies[0][NOOP].ticks) / n;
    tallies[0][NOOP] = Tally{0, 0};
}

struct Side {
    const char *what;
    std::function<bool()> call;
};

static void print_side(const char *what, int s, int calls, int64_t total)
{
    long probed_calls = 0;
    for (const Tally &t : tallies[s])
        probed_calls += t.calls;
    double per_call = qpc_to_us(total) / calls - added_us * (double)probed_calls / calls;
    printf("\n%s: %.1f us a call (probes' own time taken out)\n\n", what, per_call);
    printf("| Call | Calls per op | us per op | Share |\n|---|---|---|---|\n");
    double accounted = 0;
    for (int k = 0; k < MAX_PROBES; k++) {
        const Tally &t = tallies[s][k];
        if (!t.calls)
            continue;
        double us = (qpc_to_us(t.ticks) - inside_us * (double)t.calls) / calls;
        accounted += us;
        printf("| %s | %.2f | %.2f | %.0f%% |\n", probes[k].name, (double)t.calls / calls, us,
               100.0 * us / per_call);
    }
    double own = per_call - accounted;
    printf("| the rest: own code | - | %.2f | %.0f%% |\n", own, 100.0 * own / per_call);
}

// Profiles A and B call by call in alternation, as the pairs are timed.
static bool profile(Side a, Side b, int calls, void (*before)() = nullptr)
{
    memset(tallies, 0, sizeof tallies);
    int64_t total[2] = {0, 0};
    Side *sides[2] = {&a, &b};
    for (int i = 0; i < calls; i++)
        for (side = 0; side < 2; side++) {
            if (before)
                before();
            profiling_thread = GetCurrentThreadId();
            int64_t t0 = qpc_now();
            bool ok = sides[side]->call();
            total[side] += qpc_now() - t0;
            profiling_thread = 0;
            if (!ok) {
                printf("\n%s: a call failed; not profiled\n", sides[side]->what);
                side = 0;
                return false;
            }
        }
    side = 0;
    print_side(a.what, 0, calls, total[0]);
    print_side(b.what, 1, calls, total[1]);
    return true;
}

// ---------------------------------------------------------------- main

// The check, send, select and recv of the pairs' baselines.
static bool raw_exchange(SOCKET s, const unsigned char *request, int reply_length)
{
    char buffer[256];
    RawTrip t = raw_round_trip(s, (const char *)request, 8, true, true, buffer, sizeof buffer);
    return !t.was_waiting && t.sent == 8 && t.ready == 1 && t.received == reply_length;
}

static void remove_spool() { DeleteFileA(SPOOL); }

int main()
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    install_probes();
    calibrate();
    Service *scale = start_scale_service();
    Service *display = start_display_service();
    CreateDirectoryA("c:\\Quelvane", nullptr);
    if (!scale || !display || !library_start() || !wait_accepted(scale, 1) ||
        !wait_accepted(display, 1)) {
        fprintf(stderr, "bench: the library did not start up against the services\n");
        return 2;
    }
    SOCKET raw_scale = raw_connect(3002), raw_display = raw_connect(3005);
    if (raw_scale == INVALID_SOCKET || raw_display == INVALID_SOCKET)
        return 2;

    std::string text, records;
    make_spool_job(&text, &records);

    printf("Profile: a bench build of the static library with its platform calls timed, A and B\n"
           "alternating call by call; means. A probed call adds %.3f us to its caller and\n"
           "%.3f us to its own reading; both are taken out below.\n",
           added_us, inside_us);
    static char reading[64], tare_text[256];
    bool ok = true;
    ok &= profile({"read_standard", [] { return read_standard(reading) == RC_OK; }},
                  {"raw: check + send + select + recv of 0x95",
                   [&] { return raw_exchange(raw_scale, READ_REQUEST, sizeof READ_REPLY); }},
                  5000);
    ok &= profile({"set_tare_bykey", [] { return set_tare_bykey(tare_text) == RC_OK; }},
                  {"raw: check + send + select + recv of 0x93",
                   [&] { return raw_exchange(raw_scale, TARE_REQUEST, sizeof TARE_REPLY); }},
                  5000);
    ok &= profile({"ShowBalance",
                   [] { return ShowBalance(BALANCE_1, BALANCE_2, BALANCE_3) == RC_OK; }},
                  {"raw: check + send of the 50 bytes",
                   [&] {
                       return nothing_waiting(raw_display) &&
                              send(raw_display, BALANCE_COMMAND, BALANCE_LENGTH, 0) ==
                                  BALANCE_LENGTH;
                   }},
                  10000);
    ok &= profile({"PrintText of 20,480 bytes into an empty spool",
                   [&] { return PrintText(text.c_str(), 24) == RC_OK; }},
                  {"raw: fopen + fwrite + fclose of the records",
                   [&] {
                       FILE *f = fopen(SPOOL, "ab");
                       bool written =
                           f && fwrite(records.data(), 1, records.size(), f) == records.size();
                       return f && fclose(f) == 0 && written;
                   }},
                  200, remove_spool);
    remove_spool();
    return ok ? 0 : 2;
}
