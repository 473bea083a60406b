// Shared between the bench and its print program: the QueryPerformanceCounter
// value taken as soon as the print program has created ~Ok.tmp.
#pragma once

#include <windows.h>

#define HANDOFF_STAMP_NAME "tarn_bench_handoff_stamp"

struct HandoffStamp {
    volatile LONG64 marker_qpc;  // 0 until the print program has run
};
