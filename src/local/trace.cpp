#include "local/trace.h"

void (*trace_listener)(const char *text, int length);

// The shipped library's trace goes nowhere; a listener, when one is set,
// hears every text.
void trace_hook(const char *text, int length)
{
    if (trace_listener)
        trace_listener(text, length);
}
