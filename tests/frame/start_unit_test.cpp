// The start-up that the DLL's load begins, from the static library, with
// Windows Sockets that do not start (the table's start-up entry fails): the
// load cannot be refused any more, so every working operation fails instead.
#include <windows.h>

#include "TARN_Interface.h"
#include "start/start.h"
#include "rig/fake_service.h"
#include "rig/quelvane.h"
#include "support/doubles.h"
#include "support/platform_saved.h"

#include <gtest/gtest.h>

namespace {

TEST(StartWithoutWinsock, EveryOperationFailsAndNothingIsTouched)
{
    platform_saved table;
    use_failing_sockets_start();
    FakeService scale(3002), display(3005);
    remove_quelvane_file("print.tmp");
    remove_quelvane_file("Sys.log");
    library_attach();
    char buffer[128] = "";
    EXPECT_EQ(read_standard(buffer), 255);
    EXPECT_EQ(read_baseinfo(buffer), 255);
    EXPECT_EQ(send_zero(), -8);
    EXPECT_EQ(ShowBalance(1, 2, 3), 255);
    EXPECT_EQ(ShowOrHideForm(1), 255);
    EXPECT_EQ(PrintText("sale", 24), 255);
    EXPECT_EQ(PrintTextByPaperWidth("sale", 24, 5), 255);
    EXPECT_EQ(BeginPrint(), 255);
    EXPECT_EQ(OpenCashDrawerEx(), 255);
    EXPECT_EQ(sockets_starts, 1);
    EXPECT_EQ(scale.connections(), 0);
    EXPECT_EQ(display.connections(), 0);
    EXPECT_FALSE(quelvane_file_exists("print.tmp"));
    EXPECT_FALSE(quelvane_file_exists("Sys.log"));
}

}  // namespace
