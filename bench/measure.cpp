/*
 * Reads the Windows performance counter, turns tick differences into microseconds and reduces a
 * set of samples to its median and 90th percentile.
 */
#include "measure.h"

#include <windows.h>

int64_t qpc_now()
{
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

double qpc_to_us(int64_t ticks)
{
    static const double per_us = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return (double)f.QuadPart / 1e6;
    }();
    return (double)ticks / per_us;
}

// Nearest-rank percentiles: the sample at rank ceil(q * n).
static double rank(const std::vector<double> &sorted, double q)
{
    // Adding just under 1 and truncating rounds up: 5 samples at 0.5 give 3.499999, so rank 3,
    // sorted[2]. The list must not be empty, which summarize ensures.
    size_t r = (size_t)(q * (double)sorted.size() + 0.999999);
    if (r < 1)
        r = 1;
    return sorted[r - 1];
}

Summary summarize(std::vector<double> samples)
{
    Summary s;
    s.count = samples.size();
    if (samples.empty())
        return s;
    std::sort(samples.begin(), samples.end());
    s.median = rank(samples, 0.5);
    s.p90 = rank(samples, 0.9);
    return s;
}
