// Shared between the bench and its print program: the QueryPerformanceCounter
// value taken as soon as the print program has created ~Ok.tmp, and the
// mutex that shows it still runs.
#pragma once

#include <windows.h>

#define HANDOFF_STAMP_NAME "tarn_bench_handoff_stamp"

// A mutex the print program owns from its start to its exit, so that the
// bench can wait for the exit: the wait returns WAIT_ABANDONED then.
#define HANDOFF_RUNNING_NAME "tarn_bench_handoff_running"

struct HandoffStamp {
    volatile LONG64 marker_qpc;  // 0 until the print program has run
};
