/*
 * msvc_host.c -- a host of the MSVC ABI that has nothing but
 * TARN_Interface.h and TARN_Interface.lib: no C runtime, no Windows SDK, an
 * entry point of its own. It calls a cdecl and a stdcall export, whose
 * names an MSVC import library decorates differently (_read_standard and
 * _read_standard_stdcall@4), against a scale that holds 0.350 kg.
 *
 * The exit code says how far it got: 42 when every call gave the expected
 * result (not 0, which a process that never ran its code could also give).
 */
#include "TARN_Interface.h"

static int same_text(const char *a, const char *b)
{
    while (*a && *a == *b)
        ++a, ++b;
    return *a == *b;
}

int __cdecl host_entry(void)
{
    char by_cdecl[32], by_stdcall[32];
    if (read_standard(by_cdecl) != RC_OK)
        return 10;
    if (read_standard_stdcall(by_stdcall) != RC_OK)
        return 11;
    if (!same_text(by_cdecl + 1, "00.3500P00.0000"))
        return 12;
    if (by_cdecl[0] != by_stdcall[0] || !same_text(by_cdecl + 1, by_stdcall + 1))
        return 13;
    /* Both conventions with an argument on the stack, many times over: a
     * call through the wrong convention would leave the stack off. */
    for (int i = 0; i < 1000; ++i)
        if (SetUnitPrice(i) != RC_OK || SetUnitPrice_stdcall(i) != RC_OK)
            return 14;
    return 42;
}
