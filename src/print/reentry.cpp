// Which thread hands a job off, alone in its file so that the fuzz build of
// the spool writer shares it.
#include <atomic>

#include "platform/platform.h"
#include "start/start.h"
#include "print/print.h"

// 0 when no hand-off runs: no thread has the id 0.
static std::atomic<unsigned long> handoff_thread{0};

handing_off::handing_off()
{
    handoff_thread = platform.thread_id();
}

handing_off::~handing_off()
{
    handoff_thread = 0;
}

bool print_call_refused()
{
    return handoff_thread == platform.thread_id() || !library_started();
}
