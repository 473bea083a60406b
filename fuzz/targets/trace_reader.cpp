// A trace listener that reads every byte it is given, so that the sanitizers
// see a text or dump that runs past its buffer; set before any input runs.
#include <stdlib.h>
#include <string.h>

#include "local/trace.h"

static volatile unsigned trace_sum;

static void read_trace(const char *text, int length)
{
    if (!text || length < 0 || length > 256)
        abort();  // no dump of the library is longer than a receive buffer
    size_t n = length == 0 ? strlen(text) : (size_t)length;
    unsigned sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += (unsigned char)text[i];
    trace_sum += sum;
}

static struct trace_reader_set {
    trace_reader_set() { trace_listener = read_trace; }
} set;
