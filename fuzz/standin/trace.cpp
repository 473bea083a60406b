// A trace sink that reads every byte it is given, so that the sanitizers
// see a text or dump that runs past its buffer.
#include <stdlib.h>
#include <string.h>

#include "local/trace.h"

volatile unsigned trace_sum;

static void read_all(const char *bytes, size_t n)
{
    unsigned sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += (unsigned char)bytes[i];
    trace_sum += sum;
}

void trace_hook(const char *text, int length)
{
    if (!text || length < 0 || length > 256)
        abort();  // no dump of the library is longer than a receive buffer
    read_all(text, length == 0 ? strlen(text) : (size_t)length);
}

void trace_sent(const void *bytes, int length)
{
    if (!bytes || length < 1 || length > 256)
        abort();  // a request is one frame
    read_all((const char *)bytes, (size_t)length);
}

void trace_received(const void *bytes, int length)
{
    if (!bytes || length < 1 || length > 512)
        abort();  // at most the frame stream of one request
    read_all((const char *)bytes, (size_t)length);
}
