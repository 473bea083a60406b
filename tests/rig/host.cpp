#include "rig/host.h"

#include <string.h>

static HMODULE dll;

// The start-up runs after the load returns, and every operation waits for
// it to end: a spool call with a text size out of range waits and then
// changes nothing, so each test begins where a host's first call would.
static void await_start_up(HMODULE h)
{
    typedef int(__cdecl * PrintTextFn)(const char *, int);
    PrintTextFn print_text = (PrintTextFn)(void *)GetProcAddress(h, "PrintText");
    if (print_text)
        print_text("", 11);
}

HMODULE tarn_dll()
{
    if (!dll) {
        dll = LoadLibraryA(TARN_DLL_PATH);
        if (dll)
            await_start_up(dll);
    }
    if (!dll)
        ADD_FAILURE() << "LoadLibrary(" << TARN_DLL_PATH << ") failed, error " << GetLastError();
    return dll;
}

bool tarn_dll_loaded()
{
    return dll != nullptr;
}

FARPROC tarn_export(Conv conv, const char *op)
{
    std::string name = op;
    if (conv == Conv::Stdcall)
        name += "_stdcall";
    HMODULE h = tarn_dll();
    FARPROC fn = h ? GetProcAddress(h, name.c_str()) : nullptr;
    if (!fn)
        ADD_FAILURE() << "no export " << name;
    return fn;
}

#if defined(__i386__)
// Pushes all six words whatever the callee takes, calls it, and measures how
// many bytes of them are still on the stack when it returns.
static uint32_t call_six(FARPROC fn, const uintptr_t a[6], uint32_t *left_on_stack)
{
    uint32_t result, left;
    __asm__ volatile(
        "movl %%esp, %%esi\n\t"
        "pushl 20(%[a])\n\t"
        "pushl 16(%[a])\n\t"
        "pushl 12(%[a])\n\t"
        "pushl 8(%[a])\n\t"
        "pushl 4(%[a])\n\t"
        "pushl 0(%[a])\n\t"
        "call *%[fn]\n\t"
        "movl %%esi, %%ecx\n\t"
        "subl %%esp, %%ecx\n\t"
        "movl %%esi, %%esp\n\t"
        : "=a"(result), "=c"(left)
        : [fn] "b"(fn), [a] "D"(a)
        : "esi", "edx", "memory", "cc");
    *left_on_stack = left;
    return result;
}

static void check_stack(Conv conv, const char *op, size_t n, uint32_t left)
{
    uint32_t expected = conv == Conv::Cdecl ? 24 : 24 - 4 * (uint32_t)n;
    EXPECT_EQ(left, expected) << op << (conv == Conv::Stdcall ? "_stdcall" : "")
                              << " left the stack unbalanced";
}
#else
// The Win64 caller owns the stack slots of every argument, so any export can
// be called with six whatever it takes.
static uint32_t call_six(FARPROC fn, const uintptr_t a[6], uint32_t *)
{
    typedef uintptr_t (*SixWords)(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                  uintptr_t);
    return (uint32_t)((SixWords)(void *)fn)(a[0], a[1], a[2], a[3], a[4], a[5]);
}

static void check_stack(Conv, const char *, size_t, uint32_t) {}
#endif

uint32_t call_export(Conv conv, const char *op, const std::vector<uintptr_t> &args)
{
    FARPROC fn = tarn_export(conv, op);
    if (!fn)
        return 0xDEADBEEF;
    uintptr_t a[6] = {};
    size_t n = args.size() < 6 ? args.size() : 6;
    for (size_t i = 0; i < n; ++i)
        a[i] = args[i];
    uint32_t left = 0;
    uint32_t result = call_six(fn, a, &left);
    check_stack(conv, op, n, left);
    return result;
}

std::string conv_name(const ::testing::TestParamInfo<Conv> &info)
{
    return info.param == Conv::Cdecl ? "cdecl" : "stdcall";
}
