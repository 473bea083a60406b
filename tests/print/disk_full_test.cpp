// Run by disk_full.sh only, with c:\Quelvane on a 16 KiB tmpfs: a spool call
// that fills the disk fails and leaves print.tmp as it was before the call.
#include <windows.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "rig/host.h"
#include "rig/quelvane.h"

namespace {

using Log = std::vector<std::string>;

TEST(DiskFull, SpoolCallThatFillsTheDiskLeavesTheSpoolAsItWas)
{
    if (read_quelvane_file("tmpfs.mounted") != "mounted\n") {
        // A wineserver started in another mount namespace still serves the
        // prefix and works on the disk below the tmpfs.
        printf("c:\\Quelvane is not the tmpfs: skipped\n");
        exit(77);
    }
    remove_quelvane_file("tmpfs.mounted");
    ASSERT_NE(tarn_dll(), nullptr);
    write_quelvane_file("print.tmp", "1260kept\r\n");
    const std::string text(20000, 'x');  // five pages of records, the disk holds four
    for (Conv conv : {Conv::Cdecl, Conv::Stdcall}) {
        SCOPED_TRACE(conv == Conv::Cdecl ? "cdecl" : "stdcall");
        remove_quelvane_file("Sys.log");
        EXPECT_EQ(call(conv, "PrintText", text.c_str(), 24), 255);
        EXPECT_EQ(read_quelvane_file("print.tmp"), "1260kept\r\n");
        EXPECT_EQ(sys_log_messages(), Log{" print.tmp write fail"});
    }
    EXPECT_EQ(call(Conv::Cdecl, "PrintText", "next", 24), 240);
    EXPECT_EQ(read_quelvane_file("print.tmp"), "1260kept\r\n2460next\r\n");
    remove_quelvane_file("print.tmp");
    remove_quelvane_file("Sys.log");
}

}  // namespace
