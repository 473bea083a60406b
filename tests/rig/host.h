// The host side of the tests: the real TARN_Interface.dll, loaded with
// LoadLibrary once per test process, and its exports called by name through
// either calling convention (on x86 with a check of the stack they leave
// behind).
#pragma once

#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

enum class Conv { Cdecl, Stdcall };

// Loads the DLL on first use and waits until its start-up has ended, as a
// first call would; returns it.
HMODULE tarn_dll();
bool tarn_dll_loaded();

// The export `op`, or its twin `op_stdcall`; fails the test when missing.
FARPROC tarn_export(Conv conv, const char *op);

// Calls `op` with up to six arguments, each one machine word, and returns the
// low 32 bits of the result (every export returns an int, a one-byte boolean
// or nothing). On x86 a cdecl export must leave every argument on the stack,
// a stdcall twin must remove exactly its own four bytes each; anything else
// fails the test. x64 has one calling convention, so there the twins are
// judged by their results alone.
uint32_t call_export(Conv conv, const char *op, const std::vector<uintptr_t> &args);

inline uintptr_t host_arg(int v) { return (unsigned)v; }
inline uintptr_t host_arg(unsigned v) { return v; }
inline uintptr_t host_arg(const void *p) { return (uintptr_t)p; }

// call(conv, "ShowBalance", 1234, 0, 5): the export's int result.
template <class... Args>
int call(Conv conv, const char *op, Args... args)
{
    return (int)call_export(conv, op, {host_arg(args)...});
}

// For value-parameterised suites that run every case through both names.
class BothConventions : public ::testing::TestWithParam<Conv> {
public:
    Conv conv() const { return GetParam(); }
    template <class... Args>
    int call(const char *op, Args... args)
    {
        return ::call(GetParam(), op, args...);
    }
};

std::string conv_name(const ::testing::TestParamInfo<Conv> &info);

#define INSTANTIATE_BOTH_CONVENTIONS(suite)                                                \
    INSTANTIATE_TEST_SUITE_P(, suite, ::testing::Values(Conv::Cdecl, Conv::Stdcall),       \
                             conv_name)

inline void PrintTo(Conv c, std::ostream *os)
{
    *os << (c == Conv::Cdecl ? "cdecl" : "stdcall");
}
