// The hand-off from the static library, with a change notification that
// cannot be armed again (the table's re-arm fails and leaves the
// notification as it was, signalled): the wait makes a new watch instead
// of waking at once, again and again, for the rest of the job.
#include <windows.h>

#include <string>

#include "TARN_Interface.h"
#include "rig/quelvane.h"
#include "support/doubles.h"
#include "support/platform_saved.h"

#include <gtest/gtest.h>

namespace {

TEST(HandOffRewatch, AWatchThatCannotBeArmedAgainIsMadeAnew)
{
    platform_saved table;
    use_refused_rewatches();
    ASSERT_TRUE(install_quelvane_program(SPOOLOUT_STANDIN, "SpoolOut.exe"));
    write_quelvane_file("SpoolOut.ctl", "ok 500");
    remove_quelvane_file("Sys.log");
    ASSERT_EQ(PrintText("job", 24), 240);
    EXPECT_EQ(BeginPrint(), 240);
    printf("%d failed re-arms, %d watches made\n", rewatches_refused, watches_made);
    EXPECT_GE(rewatches_refused, 1);  // the stand-in's files changed the directory
    EXPECT_EQ(watches_made, rewatches_refused + 1);
    EXPECT_LT(rewatches_refused, 50);  // one per change, not one per turn of the loop
    EXPECT_TRUE(wait_quelvane_file("SpoolOut.done"));
    remove_quelvane_program("SpoolOut.exe");
    for (const char *name : {"SpoolOut.ctl", "SpoolOut.start", "SpoolOut.job", "SpoolOut.done",
                             "Sys.log"})
        remove_quelvane_file(name);
}

}  // namespace
