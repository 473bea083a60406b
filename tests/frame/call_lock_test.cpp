// The locks of the three kinds of call: waiters are served in the order they
// came, and a call that cannot have its lock within its kind's bound, counted
// from its entry, gives up without touching what the lock guards.
#include <windows.h>

#include <stdio.h>

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "TARN_Interface.h"
#include "calls/call_lock.h"
#include "link/link.h"
#include "rig/fake_service.h"
#include "rig/quelvane.h"
#include "support/moved_clock.h"

#include <gtest/gtest.h>

namespace {

bool wait_waiting(call_kind kind, int n)
{
    for (int waited = 0; waited < 10000; ++waited) {
        if (calls_waiting(kind) >= n)
            return true;
        Sleep(1);
    }
    return false;
}

TEST(CallLock, WaitersAreServedInTheOrderTheyCame)
{
    const int waiters = 6;
    for (call_kind kind : {SCALE_CALLS, DISPLAY_CALLS, PRINT_CALLS})
        for (int round = 0; round < 10; ++round) {
            SCOPED_TRACE(round);
            std::vector<int> order;
            std::mutex m;
            ASSERT_EQ(enter_calls(kind, PLAIN_CALL), LOCK_HELD);
            std::vector<std::thread> threads;
            for (int i = 0; i < waiters; ++i) {
                threads.emplace_back([&, i] {
                    calls_held held(kind);
                    EXPECT_TRUE(held.held());
                    std::lock_guard<std::mutex> g(m);
                    order.push_back(i);
                });
                ASSERT_TRUE(wait_waiting(kind, i + 1));  // queued before the next comes
            }
            leave_calls(kind, PLAIN_CALL);
            for (std::thread &t : threads)
                t.join();
            EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
            EXPECT_EQ(calls_waiting(kind), 0);
        }
}

TEST(CallLock, ALockIsReenteredOnItsThread)
{
    calls_held outer(SCALE_CALLS, TARE_CALL);
    ASSERT_TRUE(outer.held());
    {
        calls_held inner(SCALE_CALLS, READING_CALL);  // send_tare's own reading
        EXPECT_TRUE(inner.held());
        EXPECT_TRUE(tare_call_counted());
    }
    EXPECT_TRUE(tare_call_counted());
}

struct BoundCase {
    const char *what;
    call_kind kind;
    std::function<int()> call;
    unsigned long bound_ms;
};

const std::vector<BoundCase> &bound_cases()
{
    static const std::vector<BoundCase> cases = {
        {"ShowBalance", DISPLAY_CALLS, [] { return ShowBalance(100, 0, 0); }, DISPLAY_CALL_MS},
        {"read_standard", SCALE_CALLS, [] {
             char reading[32] = {};
             return read_standard(reading);
         }, SCALE_CALL_MS},
        {"PrintText", PRINT_CALLS, [] { return PrintText("line", 20); }, PRINT_CALL_MS},
    };
    return cases;
}

// Another thread holds the lock for longer than the bound; the call gives up
// at the bound of its entry with its failure, and nothing reaches the
// service or the spool. On a moved clock: the call still waits for its lock
// a millisecond before its bound, and gives up at it.
TEST(CallLock, ACallGivesUpAtItsKindsBoundTouchingNothing)
{
    ASSERT_TRUE(winsock_startup());
    FakeService scale(3002), display(3005);
    remove_quelvane_file("print.tmp");
    for (const BoundCase &c : bound_cases()) {
        SCOPED_TRACE(c.what);
        MovedClock clock;
        unsigned long start = clock.now();
        ASSERT_EQ(enter_calls(c.kind, PLAIN_CALL), LOCK_HELD);
        {
            CallOnThread call(c.call);
            ASSERT_TRUE(clock.wait_waiting());
            EXPECT_EQ(calls_waiting(c.kind), 1);
            clock.move_to(start + c.bound_ms - 1);
            ASSERT_TRUE(clock.wait_waiting());
            EXPECT_FALSE(call.ended()) << "gave up a millisecond early";
            clock.move_to(start + c.bound_ms);
            ASSERT_TRUE(call.wait_end());
            EXPECT_EQ(call.result(), 255);
            EXPECT_EQ(call.ended_at() - start, c.bound_ms);
            EXPECT_EQ(calls_waiting(c.kind), 0);
        }
        leave_calls(c.kind, PLAIN_CALL);
    }
    EXPECT_EQ(display.requests().size(), 0u);
    EXPECT_EQ(display.connections(), 0);
    EXPECT_EQ(scale.requests().size(), 0u);
    EXPECT_EQ(scale.connections(), 0);
    EXPECT_FALSE(quelvane_file_exists("print.tmp"));
}

// The same for the scale's bound on the real clock: the moved clock is no
// part of the library's own build.
TEST(CallLock, SlowAScaleCallGivesUpAtItsBoundTouchingNothing)
{
    ASSERT_TRUE(winsock_startup());
    FakeService scale(3002), display(3005);
    const BoundCase &c = bound_cases()[1];
    ASSERT_EQ(c.kind, SCALE_CALLS);
    ASSERT_EQ(enter_calls(c.kind, PLAIN_CALL), LOCK_HELD);
    int result = 0;
    DWORD took = 0;
    std::thread t([&] {
        DWORD start = GetTickCount();
        result = c.call();
        took = GetTickCount() - start;
    });
    t.join();
    leave_calls(c.kind, PLAIN_CALL);
    printf("%s behind a call that does not end: %lu ms\n", c.what, (unsigned long)took);
    EXPECT_EQ(result, 255);
    EXPECT_GE(took, c.bound_ms - 100);
    EXPECT_LE(took, c.bound_ms + 1000);
    EXPECT_EQ(scale.requests().size(), 0u);
    EXPECT_EQ(scale.connections(), 0);
    EXPECT_EQ(display.connections(), 0);
}

}  // namespace
