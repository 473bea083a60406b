// The hand-off from the static library, with a change notification that
// cannot be armed again (os_rewatch_directory is wrapped to fail and leave
// the notification as it was, signalled): the wait makes a new watch instead
// of waking at once, again and again, for the rest of the job.
#include <windows.h>

#include <string>

#include "TARN_Interface.h"
#include "rig/quelvane.h"

#include <gtest/gtest.h>

static int rewatches, watches;

extern "C" void *__real__Z18os_watch_directoryPKc(const char *path);
extern "C" void *__wrap__Z18os_watch_directoryPKc(const char *path)
{
    ++watches;
    return __real__Z18os_watch_directoryPKc(path);
}

extern "C" bool __wrap__Z20os_rewatch_directoryPv(void *)
{
    ++rewatches;
    return false;
}

namespace {

TEST(HandOffRewatch, AWatchThatCannotBeArmedAgainIsMadeAnew)
{
    ASSERT_TRUE(install_quelvane_program(SPOOLOUT_STANDIN, "SpoolOut.exe"));
    write_quelvane_file("SpoolOut.ctl", "ok 500");
    remove_quelvane_file("Sys.log");
    ASSERT_EQ(PrintText("job", 24), 240);
    EXPECT_EQ(BeginPrint(), 240);
    printf("%d failed re-arms, %d watches made\n", rewatches, watches);
    EXPECT_GE(rewatches, 1);  // the stand-in's files changed the directory
    EXPECT_EQ(watches, rewatches + 1);
    EXPECT_LT(rewatches, 50);  // one per change, not one per turn of the loop
    EXPECT_TRUE(wait_quelvane_file("SpoolOut.done"));
    remove_quelvane_program("SpoolOut.exe");
    for (const char *name : {"SpoolOut.ctl", "SpoolOut.start", "SpoolOut.job", "SpoolOut.done",
                             "Sys.log"})
        remove_quelvane_file(name);
}

}  // namespace
