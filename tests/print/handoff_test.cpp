// BeginPrint through the DLL, with a stand-in print program installed as
// c:\Quelvane\SpoolOut.exe that records what it found and answers as told.
#include <windows.h>

#include <stdio.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "print/job_files.h"
#include "rig/fake_service.h"
#include "rig/host.h"
#include "rig/quelvane.h"

namespace {

using namespace job_files;

// A message-only window of the test thread: what its procedure saw when
// BeginPrint dispatched a message to it.
struct Seen {
    bool ran = false;
    bool spool_present = false;  // the job not yet cleared: BeginPrint still waits
    bool both_markers = false;   // make both markers appear between two cycles
    bool let_standin_answer = false;  // write SpoolOut.go
};
Seen seen;

LRESULT CALLBACK record_message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg != WM_APP)
        return DefWindowProcA(hwnd, msg, wp, lp);
    seen.ran = true;
    seen.spool_present = quelvane_file_exists("print.tmp");
    if (seen.both_markers) {
        write_quelvane_file("~Err.tmp", "");
        write_quelvane_file("~Ok.tmp", "");
    }
    if (seen.let_standin_answer)
        write_quelvane_file("SpoolOut.go", "");
    return 0;
}

HWND message_window()
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = record_message;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "tarn_handoff_test";
    RegisterClassA(&wc);
    return CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           wc.hInstance, nullptr);
}

bool standin_installed = false;

// Installs the stand-in, told to answer ("ok", "err" or "none") after delay_ms,
// or with -1 once SpoolOut.go exists.
void install(const char *answer, int delay_ms = 0)
{
    ASSERT_TRUE(install_quelvane_program(SPOOLOUT_STANDIN, "SpoolOut.exe"));
    write_quelvane_file("SpoolOut.ctl", std::string(answer) + " " + std::to_string(delay_ms));
    standin_installed = true;
}

void set_up()
{
    ASSERT_NE(tarn_dll(), nullptr);  // its start-up deletes print.tmp
    remove_quelvane_program("SpoolOut.exe");  // `./dev demo` installs the real one
    seen = Seen();
    clear();
}

void tear_down()
{
    // A stand-in still starting up must not leave its records behind.
    if (standin_installed)
        wait_quelvane_file("SpoolOut.done");
    remove_quelvane_program("SpoolOut.exe");
    clear();
}

class HandOff : public BothConventions {
protected:
    void SetUp() override { set_up(); }
    void TearDown() override { tear_down(); }
};

// The wait notices a marker the moment it appears, before its writer may
// have closed it; the job's clean-up must still remove it.
TEST_P(HandOff, AMarkerItsWriterStillHoldsGoesWithTheJob)
{
    install("err-open");
    ASSERT_EQ(call("PrintText", "job", 24), 240);
    EXPECT_EQ(call("BeginPrint"), 255);
    expect_job_cleared();
    EXPECT_EQ(sys_log_messages(), (Log{" call spoolout.exe", " print fail"}));
}

TEST_P(HandOff, AnswerOfThePrintProgramIsTheResult)
{
    struct {
        const char *answer;
        int delay_ms, result;
        Log log;
    } cases[] = {
        {"ok", 0, 240, {" call spoolout.exe"}},
        {"ok", 300, 240, {" call spoolout.exe"}},
        {"err", 0, 255, {" call spoolout.exe", " print fail"}},
        {"err", 300, 255, {" call spoolout.exe", " print fail"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.answer) + " after " + std::to_string(c.delay_ms) + " ms");
        clear();
        install(c.answer, c.delay_ms);
        ASSERT_EQ(call("PrintText", "first", 24), 240);
        ASSERT_EQ(call("PrintTextByPaperWidth", "second", 12, 5), 240);
        EXPECT_EQ(call("BeginPrint"), c.result);
        EXPECT_EQ(read_quelvane_file("SpoolOut.start"), clean_start);
        EXPECT_EQ(read_quelvane_file("SpoolOut.job"), "2460first\r\n1205second\r\n");
        EXPECT_EQ(sys_log_messages(), c.log);
        expect_job_cleared();
        EXPECT_TRUE(wait_quelvane_file("SpoolOut.done"));
        remove_quelvane_program("SpoolOut.exe");
    }
}

TEST_P(HandOff, BothMarkersInOneCycleErrWins)
{
    install("none");
    HWND window = message_window();
    ASSERT_NE(window, nullptr);
    seen.both_markers = true;
    // Dispatched by the first drain, after the first cycle's probes: the next
    // cycle finds both markers at once.
    ASSERT_TRUE(PostMessageA(window, WM_APP, 0, 0));
    ASSERT_EQ(call("PrintText", "job", 24), 240);
    EXPECT_EQ(call("BeginPrint"), 255);
    EXPECT_TRUE(seen.ran);
    EXPECT_EQ(sys_log_messages(), (Log{" call spoolout.exe", " print fail"}));
    expect_job_cleared();
    DestroyWindow(window);
}

TEST_P(HandOff, StaleMarkersAreRemovedBeforeTheStart)
{
    install("ok", 300);
    ASSERT_EQ(call("PrintText", "job", 24), 240);
    write_quelvane_file("~Err.tmp", "stale");  // would end the wait at once as a failure
    write_quelvane_file("~Ok.tmp", "stale");
    write_quelvane_file("~print.tmp", "stale");
    EXPECT_EQ(call("BeginPrint"), 240);
    EXPECT_EQ(read_quelvane_file("SpoolOut.start"), clean_start);
    EXPECT_EQ(read_quelvane_file("SpoolOut.job"), "2460job\r\n");
    expect_job_cleared();
}

TEST_P(HandOff, WithoutASpoolCallTheProgramStillStarts)
{
    install("ok");
    EXPECT_EQ(call("BeginPrint"), 240);
    EXPECT_EQ(read_quelvane_file("SpoolOut.start"), clean_start);
    EXPECT_FALSE(quelvane_file_exists("SpoolOut.job"));
    expect_job_cleared();
}

TEST_P(HandOff, NextSpoolCallAfterAHandOffStartsANewJob)
{
    install("ok");
    ASSERT_EQ(call("PrintText", "old", 24), 240);
    EXPECT_EQ(call("BeginPrint"), 240);
    ASSERT_EQ(call("PrintText", "new", 24), 240);
    EXPECT_EQ(read_quelvane_file("print.tmp"), "2460new\r\n");
}

TEST_P(HandOff, WindowMessagesAreDispatchedDuringTheWait)
{
    // The message is posted once the program runs, and the program answers
    // only once the message was dispatched.
    install("ok", -1);
    seen.let_standin_answer = true;
    HWND window = message_window();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(call("PrintText", "job", 24), 240);
    std::thread poster([window] {
        if (wait_quelvane_file("SpoolOut.start"))
            PostMessageA(window, WM_APP, 0, 0);
    });
    EXPECT_EQ(call("BeginPrint"), 240);
    poster.join();
    EXPECT_TRUE(seen.ran);
    EXPECT_TRUE(seen.spool_present);
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, window, 0, 0, PM_NOREMOVE));
    DestroyWindow(window);
}

// While BeginPrint waits on one thread, the scale, display and drawer calls of
// another thread go ahead: the print lock covers only the print calls.
TEST_P(HandOff, OtherKindsOfCallsGoOnWhileAHandOffWaits)
{
    FakeService scale(3002), display(3005);
    scale.set_default(reply(std::string("\x02\x00\x91\x0A\x00\x00\x00\x00\r\n", 10)));
    install("ok", -1);  // answers once SpoolOut.go exists
    ASSERT_EQ(call("PrintText", "job", 24), 240);
    int printed = 0;
    std::thread printer([&] { printed = call("BeginPrint"); });
    ASSERT_TRUE(wait_quelvane_file("SpoolOut.start"));  // the hand-off waits now
    DWORD start = GetTickCount();
    EXPECT_EQ(call("send_zero"), 240);
    EXPECT_EQ(call("ShowBalance", 1, 2, 3), 240);
    EXPECT_EQ(call("OpenCashDrawerEx"), quelvane_file_exists("DrawerKick.exe") ? 240 : 255);
    DWORD took = GetTickCount() - start;
    EXPECT_TRUE(quelvane_file_exists("print.tmp"));  // BeginPrint still waits
    EXPECT_LT(took, 2000u);
    write_quelvane_file("SpoolOut.go", "");
    printer.join();
    EXPECT_EQ(printed, 240);
}

// A window procedure that BeginPrint's pump runs calls the print operations
// again on the same thread: they must not reach the job in flight. The
// scale, display and drawer calls work there as on any thread.
struct Reentry {
    Conv conv = Conv::Cdecl;
    bool ran = false;
    int print_text = 0, print_small = 0, print_by_width = 0, begin_print = 0;
    int send_zero = 0, show_balance = 0, drawer = 0;
    std::optional<std::string> spool_after;
    Log log_after;
} reentry;

LRESULT CALLBACK reenter_print(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg != WM_APP)
        return DefWindowProcA(hwnd, msg, wp, lp);
    Conv c = reentry.conv;
    reentry.ran = true;
    reentry.print_text = call(c, "PrintText", "inner", 24);
    reentry.print_small = call(c, "PrintText", "inner", 11);
    reentry.print_by_width = call(c, "PrintTextByPaperWidth", "inner", 24, 5);
    reentry.begin_print = call(c, "BeginPrint");
    reentry.send_zero = call(c, "send_zero");
    reentry.show_balance = call(c, "ShowBalance", 1, 2, 3);
    reentry.drawer = call(c, "OpenCashDrawerEx");
    reentry.spool_after = read_quelvane_file("print.tmp");
    reentry.log_after = sys_log_messages();
    write_quelvane_file("SpoolOut.go", "");
    return 0;
}

TEST_P(HandOff, PrintCallsFromItsOwnWaitFailAtOnceAndChangeNothing)
{
    FakeService scale(3002), display(3005);
    scale.set_default(reply(std::string("\x02\x00\x91\x0A\x00\x00\x00\x00\r\n", 10)));
    install("ok", -1);  // answers once SpoolOut.go exists
    WNDCLASSA wc = {};
    wc.lpfnWndProc = reenter_print;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "tarn_handoff_reentry";
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  wc.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    reentry = Reentry();
    reentry.conv = conv();
    ASSERT_EQ(call("PrintText", "job", 24), 240);
    std::thread poster([window] {
        if (wait_quelvane_file("SpoolOut.start"))
            PostMessageA(window, WM_APP, 0, 0);
    });
    EXPECT_EQ(call("BeginPrint"), 240);
    poster.join();
    ASSERT_TRUE(reentry.ran);
    EXPECT_EQ(reentry.print_text, 255);
    EXPECT_EQ(reentry.print_small, 255);
    EXPECT_EQ(reentry.print_by_width, 255);
    EXPECT_EQ(reentry.begin_print, 255);
    EXPECT_EQ(reentry.spool_after, "2460job\r\n");
    EXPECT_EQ(reentry.log_after, (Log{" call spoolout.exe"}));
    EXPECT_EQ(reentry.send_zero, 240);
    EXPECT_EQ(reentry.show_balance, 240);
    EXPECT_EQ(reentry.drawer, quelvane_file_exists("DrawerKick.exe") ? 240 : 255);
    EXPECT_EQ(read_quelvane_file("SpoolOut.job"), "2460job\r\n");
    EXPECT_EQ(sys_log_messages(), (Log{" call spoolout.exe"}));
    expect_job_cleared();
    // Once the hand-off has ended, the same thread spools again.
    EXPECT_EQ(call("PrintText", "next", 24), 240);
    EXPECT_EQ(read_quelvane_file("print.tmp"), "2460next\r\n");
    DestroyWindow(window);
}

// A SpoolOut.exe that is there but is no program: its start fails, and the
// call ends at once as if no answer had come, instead of after 120 s.
TEST_P(HandOff, AProgramThatCannotStartEndsTheCallAtOnce)
{
    write_quelvane_file("SpoolOut.exe", "this is no program\r\n");
    ASSERT_EQ(call("PrintText", "job", 24), 240);
    DWORD start = GetTickCount();
    EXPECT_EQ(call("BeginPrint"), 255);
    DWORD took = GetTickCount() - start;
    printf("BeginPrint with a SpoolOut.exe that cannot start took %lu ms\n",
           (unsigned long)took);
    EXPECT_LT(took, 20000u);  // the wait for an answer is 120 s
    expect_started_without_answer();
    expect_job_cleared();
}

INSTANTIATE_BOTH_CONVENTIONS(HandOff);

// The slow cases go through one convention each, on the real clock; what
// they count and decide is tested in milliseconds in handoff_clock_test.cpp.
class HandOffSlow : public ::testing::Test {
protected:
    void SetUp() override { set_up(); }
    void TearDown() override { tear_down(); }
};

// A print program that holds ~Err.tmp open without sharing makes each probe
// of it retry for 20 s; the wait still ends by the clock.
TEST_F(HandOffSlow, HeldMarkerSlow)
{
    install("hold-err");
    DWORD start = GetTickCount();
    EXPECT_EQ(call(Conv::Cdecl, "BeginPrint"), 255);
    DWORD took = GetTickCount() - start;
    write_quelvane_file("SpoolOut.release", "");
    printf("BeginPrint with ~Err.tmp held open took %lu ms\n", (unsigned long)took);
    EXPECT_GE(took, 120000u);
    EXPECT_LE(took, 142000u);  // the 120 s and one probe already running
    expect_started_without_answer();
    EXPECT_TRUE(wait_quelvane_file("SpoolOut.done"));
}

TEST_F(HandOffSlow, NoMarkerSlow)
{
    install("none");
    DWORD start = GetTickCount();
    EXPECT_EQ(call(Conv::Stdcall, "BeginPrint"), 255);
    DWORD took = GetTickCount() - start;
    printf("BeginPrint with no marker took %lu ms\n", (unsigned long)took);
    EXPECT_GE(took, 120000u);  // 12000 cycles of at least 10 ms
    EXPECT_EQ(read_quelvane_file("SpoolOut.start"), clean_start);
    Log want = {" call spoolout.exe"};
    want.insert(want.end(), no_answer.begin(), no_answer.end());
    EXPECT_EQ(sys_log_messages(), want);
    expect_job_cleared();
}

class HandOffUnload : public ::testing::Test {
protected:
    void SetUp() override { set_up(); }
    void TearDown() override { tear_down(); }
};

// The host frees the DLL while another of its threads waits in BeginPrint:
// the library stays mapped, so that call returns as usual. Whether it did is
// seen by what the thread does after the call, not by the exit status.
TEST_F(HandOffUnload, FreeLibraryDuringAWaitLetsTheCallReturn)
{
    install("ok", -1);
    ASSERT_EQ(call(Conv::Cdecl, "PrintText", "job", 24), 240);
    FARPROC begin_print = tarn_export(Conv::Cdecl, "BeginPrint");
    ASSERT_NE(begin_print, nullptr);
    std::atomic<int> printed{0};
    std::thread printer([&] {
        int r = ((int(__cdecl *)(void))(void *)begin_print)();
        printed = r;  // reached only if the call came back into mapped code
    });
    ASSERT_TRUE(wait_quelvane_file("SpoolOut.start"));  // the hand-off waits now
    ASSERT_TRUE(FreeLibrary(tarn_dll()));
    write_quelvane_file("SpoolOut.go", "");
    printer.join();
    EXPECT_EQ(printed, 240);
    expect_job_cleared();
}

}  // namespace
