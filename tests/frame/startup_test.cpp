// What loading the DLL does. Each case runs in a fresh process, so each
// LoadLibrary here runs the start-up.
#include <stdio.h>

#include <atomic>
#include <thread>

#include "rig/fake_service.h"
#include "rig/full_listener.h"
#include "rig/host.h"
#include "rig/quelvane.h"

namespace {

const char *const print_files[] = {"~Err.tmp", "~Ok.tmp", "~print.tmp", "print.tmp"};

// second_host.exe: loads the DLL in a process of its own and calls
// ShowOrHideForm(1); its result is the exit status.
int run_second_host()
{
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    std::string command = std::string("\"") + SECOND_HOST + "\" \"" + TARN_DLL_PATH + "\"";
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi)) {
        ADD_FAILURE() << "cannot start " << SECOND_HOST << ", error " << GetLastError();
        return -1;
    }
    DWORD status = (DWORD)-1;
    if (WaitForSingleObject(pi.hProcess, 30000) == WAIT_OBJECT_0)
        GetExitCodeProcess(pi.hProcess, &status);
    else
        ADD_FAILURE() << "second_host.exe still runs after 30 s";
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return (int)status;
}

TEST(Startup, LoadsWithNeitherServiceListening)
{
    ASSERT_NE(tarn_dll(), nullptr);
    EXPECT_EQ(call(Conv::Cdecl, "OpenPrinter"), 240);
}

TEST(Startup, OpensOneConnectionToEachServiceThatListens)
{
    FakeService scale(3002), display(3005);
    ASSERT_NE(tarn_dll(), nullptr);
    EXPECT_TRUE(scale.wait_connections(1));
    EXPECT_TRUE(display.wait_connections(1));
    Sleep(200);
    EXPECT_EQ(scale.connections(), 1);
    EXPECT_EQ(display.connections(), 1);
    EXPECT_EQ(scale.all_received(), "");  // connecting sends nothing
    EXPECT_EQ(display.all_received(), "");
}

// The clean-up runs after the load returns, but before any call goes ahead:
// the first spool call starts a new job, not one after the old lines.
TEST(Startup, RemovesThePrintFilesOfAnEarlierRunBeforeTheFirstCall)
{
    for (const char *name : print_files)
        write_quelvane_file(name, "left over");
    write_quelvane_file("Sys.log", "kept");
    HMODULE dll = LoadLibraryA(TARN_DLL_PATH);
    ASSERT_NE(dll, nullptr);
    typedef int(__cdecl * PrintTextFn)(const char *, int);
    PrintTextFn print_text = (PrintTextFn)(void *)GetProcAddress(dll, "PrintText");
    ASSERT_NE(print_text, nullptr);
    EXPECT_EQ(print_text("new", 24), 240);
    EXPECT_EQ(read_quelvane_file("print.tmp"), "2460new\r\n");
    for (const char *name : {"~Err.tmp", "~Ok.tmp", "~print.tmp"})
        EXPECT_FALSE(quelvane_file_exists(name)) << name;
    EXPECT_EQ(read_quelvane_file("Sys.log"), "kept");
    remove_quelvane_file("print.tmp");
    remove_quelvane_file("Sys.log");
}

// What another thread of the host does while the DLL loads: start a thread
// and wait for its end, load and free a DLL. Each of these takes the loader
// lock, so a load that works under that lock holds all of them up.
struct LoaderProbe {
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    double longest_ms = 0;
    HANDLE running = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread thread;

    static DWORD WINAPI nothing(void *) { return 0; }

    void start()
    {
        thread = std::thread([this] {
            LARGE_INTEGER f, t0, t1;
            QueryPerformanceFrequency(&f);
            while (!stop) {
                const char *dlls[] = {"msimg32.dll", "version.dll"};
                QueryPerformanceCounter(&t0);
                HANDLE th = CreateThread(nullptr, 0, nothing, nullptr, 0, nullptr);
                WaitForSingleObject(th, INFINITE);
                CloseHandle(th);
                note(f, t0, t1);
                HMODULE m = LoadLibraryA(dlls[rounds % 2]);
                note(f, t0, t1);
                FreeLibrary(m);
                note(f, t0, t1);
                if (++rounds == 3)
                    SetEvent(running);
            }
        });
        WaitForSingleObject(running, 10000);
    }
    // Times the step from t0 to now and makes now the next step's start.
    void note(const LARGE_INTEGER &f, LARGE_INTEGER &t0, LARGE_INTEGER &t1)
    {
        QueryPerformanceCounter(&t1);
        double ms = (double)(t1.QuadPart - t0.QuadPart) * 1000.0 / (double)f.QuadPart;
        if (ms > longest_ms)
            longest_ms = ms;
        t0 = t1;
    }
    void end()
    {
        stop = true;
        thread.join();
        CloseHandle(running);
    }
};

// Both services restarted and not accepting: the start-up's two connects
// each wait out their bound, after the load and beside the host.
TEST(Startup, LoadHoldsNoOtherThreadWhileBothServicesHang)
{
    FullListener scale(3002), display(3005);
    ASSERT_TRUE(scale.full());
    ASSERT_TRUE(display.full());
    LARGE_INTEGER f, t0, t1, t2;
    QueryPerformanceFrequency(&f);
    // The system DLLs that the DLL imports are loaded already in a host
    // with windows; Wine takes some 50 ms to bring up user32 the first time,
    // which is no part of our load.
    for (const char *name : {"user32.dll", "wsock32.dll"})
        ASSERT_NE(LoadLibraryA(name), nullptr) << name;
    LoaderProbe probe;
    probe.start();
    QueryPerformanceCounter(&t0);
    HMODULE dll = LoadLibraryA(TARN_DLL_PATH);
    QueryPerformanceCounter(&t1);
    ASSERT_NE(dll, nullptr);
    // The first call waits for the start-up to end; the probe runs on
    // through the connects.
    typedef int(__cdecl * SizeOnlyFn)(const char *, int);
    SizeOnlyFn print_text = (SizeOnlyFn)(void *)GetProcAddress(dll, "PrintText");
    ASSERT_NE(print_text, nullptr);
    EXPECT_EQ(print_text("x", 11), 242);
    QueryPerformanceCounter(&t2);
    probe.end();
    double load_ms = (double)(t1.QuadPart - t0.QuadPart) * 1000.0 / (double)f.QuadPart;
    double start_ms = (double)(t2.QuadPart - t0.QuadPart) * 1000.0 / (double)f.QuadPart;
    printf("LoadLibrary with both services hung: %.1f ms; start-up ended after %.0f ms; "
           "the other thread's longest wait %.1f ms in %d rounds\n",
           load_ms, start_ms, probe.longest_ms, probe.rounds.load());
    // A connect in the load would hold both for its whole 2 s bound; a busy
    // machine alone stalls a thread for a few hundred ms at most.
    EXPECT_LT(load_ms, 1000.0);
    EXPECT_LT(probe.longest_ms, 1000.0);
    EXPECT_GT(start_ms, 1000.0);  // the connects did wait, just not in the load
}

// The library stays mapped once loaded: a host that frees and loads it again
// gets the same instance, with its links, and no start-up runs twice.
TEST(Startup, TwentyLoadCyclesKeepOneConnectionPerService)
{
    FakeService scale(3002), display(3005);
    for (int i = 0; i < 20; ++i) {
        HMODULE dll = LoadLibraryA(TARN_DLL_PATH);
        ASSERT_NE(dll, nullptr);
        FARPROC stub = GetProcAddress(dll, "OpenPrinter");
        ASSERT_NE(stub, nullptr);
        EXPECT_EQ(((int(__cdecl *)(void))(void *)stub)(), 240);
        ASSERT_TRUE(FreeLibrary(dll));
    }
    ASSERT_TRUE(scale.wait_connections(1));
    ASSERT_TRUE(display.wait_connections(1));
    HMODULE dll = LoadLibraryA(TARN_DLL_PATH);
    ASSERT_NE(dll, nullptr);
    FARPROC show = GetProcAddress(dll, "ShowOrHideForm");
    ASSERT_NE(show, nullptr);
    EXPECT_EQ(((int(__cdecl *)(int))(void *)show)(1), 240);  // on the first link
    EXPECT_TRUE(display.wait_requests(1));
    printf("after 20 load/unload cycles: %d scale and %d display connections\n",
           scale.connections(), display.connections());
    EXPECT_EQ(scale.connections(), 1);
    EXPECT_EQ(display.connections(), 1);
    EXPECT_EQ(scale.closed_by_peer(), 0);
}

// Another host process of the station, such as a technician's tool, loads
// the DLL while this one has it loaded with a job in the making: the job
// and the markers of its hand-off stay.
TEST(Startup, ASecondProcessLeavesTheJobFilesAlone)
{
    ASSERT_NE(tarn_dll(), nullptr);
    ASSERT_EQ(call(Conv::Cdecl, "PrintText", "sale", 24), 240);
    for (const char *name : {"~Err.tmp", "~Ok.tmp", "~print.tmp"})
        write_quelvane_file(name, "marker");
    // The second process's display call waits for its start-up to end and
    // fails, as no display service listens: 255 is its exit status.
    EXPECT_EQ(run_second_host(), 255);
    EXPECT_EQ(read_quelvane_file("print.tmp"), "2460sale\r\n");
    for (const char *name : {"~Err.tmp", "~Ok.tmp", "~print.tmp"})
        EXPECT_EQ(read_quelvane_file(name), "marker") << name;
    for (const char *name : print_files)
        remove_quelvane_file(name);
}

// Once no process of the station has the DLL loaded, the next one to load
// it cleans up again.
TEST(Startup, TheFirstProcessAfterTheOthersEndedCleansUp)
{
    EXPECT_EQ(run_second_host(), 255);
    for (const char *name : print_files)
        write_quelvane_file(name, "left over");
    EXPECT_EQ(run_second_host(), 255);
    for (const char *name : print_files)
        EXPECT_FALSE(quelvane_file_exists(name)) << name;
}

TEST(Startup, UnloadLeavesBothConnectionsOpen)
{
    FakeService scale(3002), display(3005);
    ASSERT_NE(tarn_dll(), nullptr);
    ASSERT_TRUE(scale.wait_connections(1));
    ASSERT_TRUE(display.wait_connections(1));
    ASSERT_TRUE(FreeLibrary(tarn_dll()));
    Sleep(300);
    EXPECT_EQ(scale.closed_by_peer(), 0);
    EXPECT_EQ(display.closed_by_peer(), 0);
}

// A display service that has restarted but does not accept holds the load
// for the connect bound, not for the system's SYN retries.
TEST(Startup, LoadIsBoundedWhenTheDisplayServiceDoesNotAccept)
{
    FakeService scale(3002);
    FullListener display(3005);
    ASSERT_TRUE(display.full());
    DWORD start = GetTickCount();
    ASSERT_NE(tarn_dll(), nullptr);
    DWORD took = GetTickCount() - start;
    printf("LoadLibrary with a display service that does not accept: %lu ms\n",
           (unsigned long)took);
    EXPECT_LT(took, 3000u);
    EXPECT_TRUE(scale.wait_connections(1));
}

}  // namespace
