// Kept alone in its file so that a unit test can link a recording sink of
// its own in place of this one.
#include "local/trace.h"

void trace_hook(const char *, int) {}
