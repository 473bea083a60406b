// Shared between the bench and its print program: the QueryPerformanceCounter
// value taken just before the print program creates ~Ok.tmp.
#pragma once

#include <windows.h>

#define HANDOFF_STAMP_NAME "tarn_bench_handoff_stamp"

struct HandoffStamp {
    volatile LONG64 marker_qpc;  // 0 until the print program has run
};
