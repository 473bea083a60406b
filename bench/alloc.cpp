// Heap allocations of the scale and display paths, counted in a bench build
// of the static library: malloc, calloc, realloc and strdup are wrapped at
// link time (operator new ends in malloc), and the Win32 heap calls of this
// program are redirected through its import table. Only allocations made on
// the calling thread while a measurement runs are counted.
//
// Exit status: 0 no allocation, 1 allocations found, 2 the count could not run.
#include <winsock.h>
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "TARN_Interface.h"
#include "start/start.h"
#include "frames.h"
#include "imports.h"
#include "services.h"

enum Kind { MALLOC, CALLOC, REALLOC, STRDUP, HEAP_ALLOC, HEAP_REALLOC, LOCAL_ALLOC, GLOBAL_ALLOC,
            VIRTUAL_ALLOC, KINDS };
static const char *const kind_names[KINDS] = {"malloc", "calloc", "realloc", "strdup",
                                              "HeapAlloc", "HeapReAlloc", "LocalAlloc",
                                              "GlobalAlloc", "VirtualAlloc"};

static volatile DWORD counting_thread;  // 0: not counting
// Plain increments are enough: count lets only the measuring thread through, and count_during
// clears and reads the array on that same thread.
static volatile long counts[KINDS];

static void count(Kind k)
{
    if (counting_thread != 0 && GetCurrentThreadId() == counting_thread)
        counts[k]++;
}

// ---------------------------------------------------------------- link-time wraps

extern "C" {
// With the GNU linker's --wrap option a reference to malloc goes to __wrap_malloc, and
// __real_malloc names the original. Forwarding through the __real_ name keeps a wrapper from
// calling itself.
void *__real_malloc(size_t);
void *__real_calloc(size_t, size_t);
void *__real_realloc(void *, size_t);
char *__real_strdup(const char *);
char *__real__strdup(const char *);

void *__wrap_malloc(size_t n) { count(MALLOC); return __real_malloc(n); }
void *__wrap_calloc(size_t n, size_t m) { count(CALLOC); return __real_calloc(n, m); }
void *__wrap_realloc(void *p, size_t n) { count(REALLOC); return __real_realloc(p, n); }
char *__wrap_strdup(const char *s) { count(STRDUP); return __real_strdup(s); }
char *__wrap__strdup(const char *s) { count(STRDUP); return __real__strdup(s); }
}

// ---------------------------------------------------------------- import-table hooks

static LPVOID(WINAPI *real_HeapAlloc)(HANDLE, DWORD, SIZE_T);
static LPVOID(WINAPI *real_HeapReAlloc)(HANDLE, DWORD, LPVOID, SIZE_T);
static HLOCAL(WINAPI *real_LocalAlloc)(UINT, SIZE_T);
static HGLOBAL(WINAPI *real_GlobalAlloc)(UINT, SIZE_T);
static LPVOID(WINAPI *real_VirtualAlloc)(LPVOID, SIZE_T, DWORD, DWORD);

// A hook is reached only once redirect_import has patched a slot. The old address is stored in the
// real_ pointer before that, so the pointer is set when the hook calls it.
static LPVOID WINAPI hook_HeapAlloc(HANDLE h, DWORD f, SIZE_T n)
{
    count(HEAP_ALLOC);
    return real_HeapAlloc(h, f, n);
}
static LPVOID WINAPI hook_HeapReAlloc(HANDLE h, DWORD f, LPVOID p, SIZE_T n)
{
    count(HEAP_REALLOC);
    return real_HeapReAlloc(h, f, p, n);
}
static HLOCAL WINAPI hook_LocalAlloc(UINT f, SIZE_T n)
{
    count(LOCAL_ALLOC);
    return real_LocalAlloc(f, n);
}
static HGLOBAL WINAPI hook_GlobalAlloc(UINT f, SIZE_T n)
{
    count(GLOBAL_ALLOC);
    return real_GlobalAlloc(f, n);
}
static LPVOID WINAPI hook_VirtualAlloc(LPVOID p, SIZE_T n, DWORD t, DWORD f)
{
    count(VIRTUAL_ALLOC);
    return real_VirtualAlloc(p, n, t, f);
}

struct Hook {
    const char *name;
    void *hook;
    void **real;
};
static const Hook hooks[] = {
    {"HeapAlloc", (void *)hook_HeapAlloc, (void **)&real_HeapAlloc},
    {"HeapReAlloc", (void *)hook_HeapReAlloc, (void **)&real_HeapReAlloc},
    {"LocalAlloc", (void *)hook_LocalAlloc, (void **)&real_LocalAlloc},
    {"GlobalAlloc", (void *)hook_GlobalAlloc, (void **)&real_GlobalAlloc},
    {"VirtualAlloc", (void *)hook_VirtualAlloc, (void **)&real_VirtualAlloc},
};

// Must run only once: a second pass would find the hook in the slot and store it as the real
// function, and the hook would then call itself without end. A function that this program does not
// import leaves its real_ pointer null.
static void hook_imports()
{
    for (const Hook &h : hooks)
        redirect_import(h.name, h.hook, h.real);
}

// ---------------------------------------------------------------- measuring

struct Count {
    long total;
    long by_kind[KINDS];
};

// Zeroes the counters before it sets counting_thread and copies them after clearing it, so only
// what work does is counted. Calls cannot be nested: the inner one would wipe the outer counts and
// switch counting off when it ends.
template <class F>
static Count count_during(F work)
{
    for (long &c : const_cast<long(&)[KINDS]>(counts))
        c = 0;
    counting_thread = GetCurrentThreadId();
    work();
    counting_thread = 0;
    Count result = {0, {}};
    for (int k = 0; k < KINDS; k++) {
        result.by_kind[k] = counts[k];
        result.total += counts[k];
    }
    return result;
}

// Prints one table row that names just the kinds that occurred: 2 malloc and 1 HeapAlloc give "3
// (malloc 2, HeapAlloc 1) | 0 | NO", no allocation gives "0 | 0 | yes". After a failed call the
// count is withheld.
static void print_count(const char *what, const Count &c, bool ran)
{
    if (!ran) {
        printf("| %s | - | 0 | NOT RUN: a call failed |\n", what);
        return;
    }
    printf("| %s | %ld", what, c.total);
    const char *sep = " (";
    for (int k = 0; k < KINDS; k++)
        if (c.by_kind[k]) {
            printf("%s%s %ld", sep, kind_names[k], c.by_kind[k]);
            sep = ", ";
        }
    printf("%s | 0 | %s |\n", c.total ? ")" : "", c.total == 0 ? "yes" : "NO");
}

// The row labels at the end of main spell out 10,000, so they must change together with this.
enum { CALLS = 10000 };

int main()
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    hook_imports();
    if (!real_HeapAlloc) {
        fprintf(stderr, "bench: HeapAlloc is not in the import table; cannot count it\n");
        return 2;
    }
    // The counter must see what it is meant to see.
    void *(*volatile do_malloc)(size_t) = malloc;
    // do_malloc is volatile so that the compiler cannot drop a malloc whose block is freed at
    // once. Each kind must read exactly 1, so a malloc that also passed through the hooked
    // HeapAlloc would fail the check as well.
    Count probe = count_during([&] {
        free(do_malloc(16));
        HeapFree(GetProcessHeap(), 0, HeapAlloc(GetProcessHeap(), 0, 16));
    });
    if (probe.by_kind[MALLOC] != 1 || probe.by_kind[HEAP_ALLOC] != 1) {
        fprintf(stderr, "bench: the allocation counter missed a malloc or a HeapAlloc\n");
        return 2;
    }

    // The order matters: services first, then library_start, then a connection seen on each
    // service, so that connecting is over before the first count begins.
    Service *scale = start_scale_service();
    Service *display = start_display_service();
    if (!scale || !display || !library_start() || !wait_accepted(scale, 1) ||
        !wait_accepted(display, 1)) {
        fprintf(stderr, "bench: the library did not start up against the services\n");
        return 2;
    }

    static char reading[64];
    int failed = 0, rc = RC_OK;
    // Byte 0 is the status, so the text starts at reading + 1. A single failed call or wrong text
    // voids the whole count.
    Count reads = count_during([&] {
        for (int i = 0; i < CALLS; i++)
            if ((rc = read_standard(reading)) != RC_OK || strcmp(reading + 1, READING_TEXT) != 0)
                failed++;
    });
    bool reads_ran = failed == 0;
    if (!reads_ran)
        fprintf(stderr, "bench: %d of %d read_standard calls failed (result %d)\n", failed, CALLS,
                rc);
    failed = 0;
    Count balances = count_during([&] {
        for (int i = 0; i < CALLS; i++)
            if ((rc = ShowBalance(BALANCE_1, BALANCE_2, BALANCE_3)) != RC_OK)
                failed++;
    });
    // RC_OK alone does not show that the bytes arrived, so the service must also receive 10000 *
    // 50 = 500,000 bytes on connection 0.
    bool balances_ran = failed == 0 && wait_bytes(display, 0, (long long)CALLS * BALANCE_LENGTH);
    if (!balances_ran)
        fprintf(stderr, "bench: %d of %d ShowBalance calls failed (result %d)\n", failed, CALLS,
                rc);

    printf("\nHeap allocations on the calling thread (bench build of the static library):\n\n");
    printf("| Calls | Allocations | Goal | Met |\n|---|---|---|---|\n");
    print_count("10,000 read_standard", reads, reads_ran);
    print_count("10,000 ShowBalance", balances, balances_ran);
    if (!reads_ran || !balances_ran)
        return 2;
    // A run with failed calls has already returned 2, so 0 here means that both counts are valid
    // and zero.
    return reads.total == 0 && balances.total == 0 ? 0 : 1;
}
