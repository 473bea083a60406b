// What loading the DLL does. Each case runs in a fresh process, so each
// LoadLibrary here runs the start-up.
#include <stdio.h>

#include "rig/fake_service.h"
#include "rig/full_listener.h"
#include "rig/host.h"
#include "rig/quelvane.h"

namespace {

const char *const print_files[] = {"~Err.tmp", "~Ok.tmp", "~print.tmp", "print.tmp"};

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

TEST(Startup, RemovesThePrintFilesOfAnEarlierRun)
{
    for (const char *name : print_files)
        write_quelvane_file(name, "left over");
    write_quelvane_file("Sys.log", "kept");
    ASSERT_NE(tarn_dll(), nullptr);
    for (const char *name : print_files)
        EXPECT_FALSE(quelvane_file_exists(name)) << name;
    EXPECT_EQ(read_quelvane_file("Sys.log"), "kept");
    remove_quelvane_file("Sys.log");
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
