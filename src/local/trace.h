// The diagnostic sink of the scale client and the spool writer.
#pragma once

// length 0: text is a NUL-terminated message; length n > 0: a dump of the
// n bytes at text. The library's sink discards every call.
void trace_hook(const char *text, int length);

// Hears every call of trace_hook when set: what a unit test or fuzz target
// records. nullptr (as the library starts) in the shipped DLL.
extern void (*trace_listener)(const char *text, int length);

inline void trace_text(const char *text)
{
    trace_hook(text, 0);
}
