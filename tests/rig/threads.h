// Host threads calling at the same time, with a watchdog: a call that never
// returns fails the test and ends the process instead of hanging the run.
#pragma once

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

// Runs body(0) .. body(n - 1) on n threads started together, and waits up to
// timeout_ms for all of them.
inline void run_host_threads(int n, const std::function<void(int)> &body, int timeout_ms = 60000)
{
    std::atomic<int> ready{0}, finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < n; ++t)
        threads.emplace_back([&, t] {
            ++ready;
            while (ready < n)
                Sleep(0);
            body(t);
            ++finished;
        });
    DWORD start = GetTickCount();
    while (finished < n && GetTickCount() - start < (DWORD)timeout_ms)
        Sleep(10);
    if (finished < n) {
        ADD_FAILURE() << n - finished << " of " << n << " host threads still in a call after "
                      << timeout_ms << " ms";
        fflush(stdout);
        _exit(1);
    }
    for (std::thread &th : threads)
        th.join();
}
