// The diagnostic trace of the scale client and the spool writer. Off unless
// station.ini names a file ([trace] file=PATH); then each text goes to that
// file as one line with the local time and the calling thread's id.
#pragma once

// length 0: text is a NUL-terminated message; length n > 0: a dump of the
// n bytes at text, written as hex.
void trace_hook(const char *text, int length);

// Hears every call of trace_hook when set: what a unit test or fuzz target
// records. nullptr (as the library starts) in the shipped DLL.
extern void (*trace_listener)(const char *text, int length);

inline void trace_text(const char *text)
{
    trace_hook(text, 0);
}

// The bytes of a request as it goes to the scale service, and of each
// receive of its reply, written as hex beside the texts.
void trace_sent(const void *bytes, int length);
void trace_received(const void *bytes, int length);

// Reads [trace] of station.ini: file=PATH turns the trace on, max_size=BYTES
// bounds the file (TRACE_MAX_SIZE by default). Called once by the start-up,
// before any call can trace, so a trace point only tests whether a path is
// set.
void trace_start();

enum {
    TRACE_MAX_SIZE = 1048576,
    // After a failed open or write, lines are dropped for this long before
    // the file is tried again.
    TRACE_RETRY_MS = 1000,
};
