// Timing with QueryPerformanceCounter and the order statistics of a side.
#pragma once

#include <stdint.h>

#include <algorithm>
#include <vector>

int64_t qpc_now();
double qpc_to_us(int64_t ticks);

// Median and 90th percentile of one side's samples, in microseconds.
struct Summary {
    double median = 0, p90 = 0;
    size_t count = 0;
};
Summary summarize(std::vector<double> samples);
