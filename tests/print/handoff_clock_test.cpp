// BeginPrint's waits on a moved clock, from the static library, with the
// stand-in print program installed as c:\Quelvane\SpoolOut.exe: what the
// hand-off counts and when it gives up, in milliseconds of its own clock.
#include <windows.h>

#include <stdio.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "TARN_Interface.h"
#include "print/job_files.h"
#include "print/print.h"
#include "rig/quelvane.h"
#include "support/moved_clock.h"

#include <gtest/gtest.h>

namespace {

using namespace job_files;

class HandOffClock : public ::testing::Test {
protected:
    void SetUp() override
    {
        quelvane_make_dir();
        remove_quelvane_program("SpoolOut.exe");  // `./dev demo` installs the real one
        clear();
    }
    void TearDown() override
    {
        // A stand-in still starting up must not leave its records behind.
        if (standin_installed)
            wait_quelvane_file("SpoolOut.done");
        remove_quelvane_program("SpoolOut.exe");
        clear();
    }
    // The stand-in, told to answer ("ok", "err", "none", "hold-err") after
    // delay_ms, or with -1 once SpoolOut.go exists.
    void install(const char *answer, int delay_ms = 0)
    {
        ASSERT_TRUE(install_quelvane_program(SPOOLOUT_STANDIN, "SpoolOut.exe"));
        write_quelvane_file("SpoolOut.ctl",
                            std::string(answer) + " " + std::to_string(delay_ms));
        standin_installed = true;
    }
    bool standin_installed = false;
};

// Without SpoolOut.exe the program is looked for PROBE_ATTEMPTS times,
// PROBE_PAUSE_MS apart, before the call gives up as if no answer had come.
TEST_F(HandOffClock, AMissingProgramIsLookedFor200Times100msApart)
{
    MovedClock clock;
    clock.let_sleeps_move_it();
    ASSERT_EQ(PrintText("job", 24), 240);
    unsigned long start = clock.now();
    EXPECT_EQ(BeginPrint(), 255);
    EXPECT_EQ(clock.now() - start, 20000u);
    EXPECT_EQ(clock.sleeps(), PROBE_ATTEMPTS);
    EXPECT_EQ(clock.slept_ms(), (unsigned long)PROBE_ATTEMPTS * PROBE_PAUSE_MS);
    EXPECT_EQ(sys_log_messages(), no_answer);
    expect_job_cleared();
}

// A program that never answers: the wait ends PRINT_WAIT_MS after its start,
// at the end of the cycle that reaches it, and not a millisecond before.
TEST_F(HandOffClock, NoAnswerEndsTheWaitAt120000msFromTheProgramsStart)
{
    install("none");
    MovedClock clock;
    unsigned long start = clock.now();  // the clock stands still: the start's tick too
    CallOnThread print([] { return BeginPrint(); });
    ASSERT_TRUE(wait_quelvane_file("SpoolOut.done"));  // the program ran and is gone
    ASSERT_TRUE(clock.wait_waiting());
    EXPECT_EQ(clock.timed_out(), 0);  // no cycle has ended by the clock yet
    // One jump: the cycle that was waiting ends, and the next is the last.
    clock.move_to(start + PRINT_WAIT_MS - PRINT_CYCLE_MS);
    ASSERT_TRUE(clock.wait_waiting());
    EXPECT_FALSE(print.ended());
    clock.move_to(start + PRINT_WAIT_MS - 1);
    ASSERT_TRUE(clock.wait_waiting());
    EXPECT_FALSE(print.ended()) << "gave up at 119 999 ms";
    EXPECT_EQ(sys_log_messages(), (Log{" call spoolout.exe"}));
    clock.move_to(start + PRINT_WAIT_MS);
    ASSERT_TRUE(print.wait_end());
    EXPECT_EQ(print.result(), 255);
    EXPECT_EQ(print.ended_at() - start, (unsigned long)PRINT_WAIT_MS);
    EXPECT_EQ(read_quelvane_file("SpoolOut.start"), clean_start);
    Log want = {" call spoolout.exe"};
    want.insert(want.end(), no_answer.begin(), no_answer.end());
    EXPECT_EQ(sys_log_messages(), want);
    expect_job_cleared();
}

// A print program that holds ~Err.tmp open without sharing makes each probe
// of it retry for PROBE_ATTEMPTS * PROBE_PAUSE_MS; the wait still ends by
// the clock, once the probe running at 120 000 ms has ended.
TEST_F(HandOffClock, AHeldMarkerEndsTheWaitAfterTheProbeRunningAt120000ms)
{
    install("hold-err");
    MovedClock clock;
    clock.let_sleeps_move_it();
    unsigned long start = clock.now();
    CallOnThread print([] { return BeginPrint(); });
    // The clock stands still between the probes until the marker is held.
    ASSERT_TRUE(wait_quelvane_file("~Err.tmp"));
    clock.let_waits_move_it();
    bool ended = print.wait_end();
    // Released whatever happened: a stand-in left holding the marker would
    // outlive the case on a kept station and keep CTest waiting on its output.
    write_quelvane_file("SpoolOut.release", "");
    ASSERT_TRUE(ended);
    EXPECT_EQ(print.result(), 255);
    const unsigned long probe_ms = (unsigned long)PROBE_ATTEMPTS * PROBE_PAUSE_MS;
    const unsigned long clean_up_ms = (unsigned long)DELETE_ATTEMPTS * DELETE_PAUSE_MS;
    unsigned long waited = print.ended_at() - start - clean_up_ms;
    printf("BeginPrint with ~Err.tmp held open: %lu ms of its clock, %lu of them probing\n",
           waited, clock.slept_ms() - clean_up_ms);
    EXPECT_GE(waited, (unsigned long)PRINT_WAIT_MS);
    EXPECT_LE(waited, PRINT_WAIT_MS + probe_ms + PRINT_CYCLE_MS);
    // Every probe of the held marker retried to the end, and one ran past
    // the end of the wait.
    EXPECT_EQ((clock.slept_ms() - clean_up_ms) % probe_ms, 0u);
    EXPECT_GT(clock.slept_ms() - clean_up_ms, PRINT_WAIT_MS - probe_ms);
    expect_started_without_answer();
    EXPECT_TRUE(wait_quelvane_file("SpoolOut.done"));
}

// Each message wakes the wait at once; a cycle cut short so must not count
// towards the PRINT_WAIT_CYCLES of the wait, or a host that keeps its queue
// busy would see "no answer" long before its print program answers. While
// the clock stands still, messages wake the wait one by one; then every
// wait runs its whole period, and the hand-off still ends only after
// PRINT_WAIT_CYCLES of them, at 120 000 ms, not at 120 000 less a cycle per
// message.
HANDLE dispatched_event;
std::atomic<int> dispatched{0};
LRESULT CALLBACK signal_message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg != WM_APP)
        return DefWindowProcA(hwnd, msg, wp, lp);
    ++dispatched;
    SetEvent(dispatched_event);
    return 0;
}

TEST_F(HandOffClock, MessagesThatWakeTheWaitDoNotCountAsItsCycles)
{
    install("none");
    WNDCLASSA wc = {};
    wc.lpfnWndProc = signal_message;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "tarn_handoff_busy";
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                  nullptr, wc.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    dispatched_event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    MovedClock clock;
    unsigned long start = clock.now();
    ASSERT_EQ(PrintText("job", 24), 240);
    const int messages = 200;
    int posted = 0, woken_before = 0;
    std::thread poster([&] {
        if (!wait_quelvane_file("SpoolOut.done"))
            return;
        // The next message once the last was dispatched and the call waits
        // again: each wakes a wait of its own.
        for (; posted < messages; ++posted) {
            if (!clock.wait_waiting())
                break;
            woken_before = clock.woken();
            PostMessageA(window, WM_APP, 0, 0);
            if (WaitForSingleObject(dispatched_event, 10000) != WAIT_OBJECT_0)
                break;
            if (clock.woken() == woken_before)
                break;
        }
        clock.let_waits_move_it();
    });
    EXPECT_EQ(BeginPrint(), 255);
    unsigned long ended = clock.now();
    poster.join();
    EXPECT_EQ(posted, messages) << "a message did not wake the wait";
    EXPECT_EQ(dispatched, messages);
    EXPECT_EQ(clock.timed_out(), PRINT_WAIT_CYCLES);
    EXPECT_EQ(ended - start, (unsigned long)PRINT_WAIT_MS);
    Log want = {" call spoolout.exe"};
    want.insert(want.end(), no_answer.begin(), no_answer.end());
    EXPECT_EQ(sys_log_messages(), want);
    expect_job_cleared();
    CloseHandle(dispatched_event);
    DestroyWindow(window);
}

}  // namespace
