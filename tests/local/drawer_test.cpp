// OpenCashDrawerEx through the DLL, with a stand-in drawer program that
// records every start and then exits with the code it is told, or hangs.
// A station whose drawer is kicked through the printer ([drawer]
// output=printer in station.ini) waits for the program's answer; any other
// station only starts it.
#include <windows.h>

#include <tlhelp32.h>

#include <string>
#include <vector>

#include "TARN_Interface.h"
#include "rig/host.h"
#include "rig/quelvane.h"
#include "support/moved_clock.h"

namespace {

const char *const program = "DrawerKick.exe";
const char *const starts_file = "DrawerKick.starts";
const char *const act_file = "DrawerKick.act";
const std::string one_start = "cmd=[c:\\Quelvane\\DrawerKick.exe] show=0";
const char *const on_printer = "[drawer]\r\noutput=printer\r\n";

std::vector<std::string> starts()
{
    std::vector<std::string> lines;
    std::string text = read_quelvane_file(starts_file).value_or("");
    for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

bool wait_starts(size_t n)
{
    for (int waited = 0; waited < 10000; waited += 20) {
        if (starts().size() >= n)
            return true;
        Sleep(20);
    }
    return false;
}

// The drawer programs running now; with end set, each is ended.
int drawer_programs(bool end)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Process32First(snapshot, &entry); more;
         more = Process32Next(snapshot, &entry)) {
        if (lstrcmpiA(entry.szExeFile, program) != 0)
            continue;
        ++count;
        HANDLE h = end ? OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID)
                       : nullptr;
        if (h) {
            TerminateProcess(h, 9);
            WaitForSingleObject(h, 5000);
            CloseHandle(h);
        }
    }
    CloseHandle(snapshot);
    return count;
}

bool wait_no_drawer_program()
{
    for (int waited = 0; waited < 5000; waited += 20) {
        if (drawer_programs(false) == 0)
            return true;
        Sleep(20);
    }
    return false;
}

class Drawer : public BothConventions {
protected:
    void SetUp() override
    {
        ASSERT_NE(tarn_dll(), nullptr);
        drawer_programs(true);
        remove_quelvane_program(program);  // `./dev demo` installs the real one
        for (const char *name : {starts_file, act_file, "Sys.log", "station.ini"})
            remove_quelvane_file(name);
    }
    void TearDown() override
    {
        drawer_programs(true);
        remove_quelvane_program(program);
        // Every other test of the station expects no station.ini.
        for (const char *name : {starts_file, act_file, "station.ini"})
            remove_quelvane_file(name);
    }
    void install(const char *act)
    {
        ASSERT_TRUE(install_quelvane_program(DRAWERKICK_STANDIN, program));
        if (act)
            write_quelvane_file(act_file, act);
    }
    // The result of one call and how long it took.
    int timed_call(DWORD &took_ms)
    {
        DWORD started = GetTickCount();
        int result = call("OpenCashDrawerEx");
        took_ms = GetTickCount() - started;
        return result;
    }
};

TEST_P(Drawer, StartsTheProgramByItsFullPathHidden)
{
    for (const char *ini : {"", on_printer}) {
        SCOPED_TRACE(ini);
        SetUp();
        write_quelvane_file("station.ini", ini);
        install(nullptr);
        EXPECT_EQ(call("OpenCashDrawerEx"), 240);
        ASSERT_TRUE(wait_starts(1));
        EXPECT_EQ(starts(), std::vector<std::string>{one_start});
        EXPECT_FALSE(quelvane_file_exists("Sys.log"));
    }
}

TEST_P(Drawer, MissingProgramFails)
{
    for (const char *ini : {"", on_printer}) {
        SCOPED_TRACE(ini);
        SetUp();
        write_quelvane_file("station.ini", ini);
        EXPECT_EQ(call("OpenCashDrawerEx"), 255);
        Sleep(200);
        EXPECT_FALSE(quelvane_file_exists(starts_file));
        EXPECT_FALSE(quelvane_file_exists("Sys.log"));
    }
}

TEST_P(Drawer, TwoCallsStartTwoInstances)
{
    install(nullptr);
    EXPECT_EQ(call("OpenCashDrawerEx"), 240);
    EXPECT_EQ(call("OpenCashDrawerEx"), 240);
    ASSERT_TRUE(wait_starts(2));
    Sleep(200);
    EXPECT_EQ(starts(), (std::vector<std::string>{one_start, one_start}));
}

// Through the printer the program's exit code is the answer: the call
// returns once the program has ended, so its start is on record by then.
TEST_P(Drawer, OnThePrinterTheProgramsExitCodeIsTheResult)
{
    struct Case {
        const char *ini, *act;
        int result;
    } cases[] = {
        {on_printer, "exit 0", 240},
        {on_printer, "exit 1", 255},
        {on_printer, "exit 7", 255},
        {"[drawer]\r\noutput = Printer\r\n", "exit 1", 255},
        {"[printer]\r\noutput=tcp:127.0.0.1:9100\r\n[drawer]\r\npin=5\r\noutput=printer\r\n",
         "exit 1", 255},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.ini) + c.act);
        SetUp();
        write_quelvane_file("station.ini", c.ini);
        install(c.act);
        EXPECT_EQ(call("OpenCashDrawerEx"), c.result);
        EXPECT_EQ(starts(), std::vector<std::string>{one_start});
        EXPECT_FALSE(quelvane_file_exists("Sys.log"));
    }
}

// Without the printer nothing waits: the program's failure, or a program
// that never ends, leaves the result at "started".
TEST_P(Drawer, OffThePrinterOnlyTheStartCounts)
{
    struct Case {
        const char *ini, *act;
    } cases[] = {
        {"", "exit 1"},
        {"[drawer]\r\noutput=log\r\n", "exit 1"},
        {"[printer]\r\noutput=printer\r\n", "hang"},
        {"", "hang"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.ini) + c.act);
        SetUp();
        write_quelvane_file("station.ini", c.ini);
        install(c.act);
        DWORD took = 0;
        EXPECT_EQ(timed_call(took), 240);
        EXPECT_LT(took, 1500u);
        ASSERT_TRUE(wait_starts(1));
    }
}

// A drawer program that does not finish within 3 s has not opened the
// drawer; it is ended, so that it cannot open it after the till was told
// it did not.
TEST_P(Drawer, SlowOnThePrinterAProgramThatDoesNotFinishFailsWithinTheBound)
{
    write_quelvane_file("station.ini", on_printer);
    install("hang");
    DWORD took = 0;
    EXPECT_EQ(timed_call(took), 255);
    EXPECT_GE(took, 2900u);
    // The 3 s, and the program's start and end: Wine took up to 0.6 s for
    // those with three runs of the suites at once (3594 ms in all).
    EXPECT_LE(took, 4500u);
    EXPECT_EQ(starts(), std::vector<std::string>{one_start});
    EXPECT_TRUE(wait_no_drawer_program());
}

INSTANTIATE_BOTH_CONVENTIONS(Drawer);

// The same bound on a moved clock, from the static library: the program
// still runs at 2 999 ms, and at 3 000 the call gives up and ends it.
class DrawerClock : public Drawer {};

TEST_F(DrawerClock, AProgramThatDoesNotFinishIsEndedAt3000ms)
{
    write_quelvane_file("station.ini", on_printer);
    install("hang");
    MovedClock clock;
    unsigned long start = clock.now();
    CallOnThread kick([] { return OpenCashDrawerEx(); });
    ASSERT_TRUE(wait_starts(1));
    ASSERT_TRUE(clock.wait_waiting());
    clock.move_to(start + 2999);
    ASSERT_TRUE(clock.wait_waiting());
    EXPECT_FALSE(kick.ended()) << "gave up at 2 999 ms";
    EXPECT_EQ(drawer_programs(false), 1);
    clock.move_to(start + 3000);
    ASSERT_TRUE(kick.wait_end());
    EXPECT_EQ(kick.result(), 255);
    EXPECT_EQ(kick.ended_at() - start, 3000u);
    EXPECT_EQ(starts(), std::vector<std::string>{one_start});
    EXPECT_TRUE(wait_no_drawer_program());
}

}  // namespace
