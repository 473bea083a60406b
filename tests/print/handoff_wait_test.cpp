// What wakes the hand-off's wait: a file appearing in or leaving
// c:\Quelvane, a message for the calling thread, or the end of the period.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "rig/quelvane.h"

namespace {

class HandOffWait : public ::testing::Test {
protected:
    void SetUp() override
    {
        quelvane_make_dir();
        remove_quelvane_file("~wake.tmp");
        MSG msg;
        // PeekMessageA also gives the thread a message queue if it had none, and
        // PostThreadMessageA needs one. A message left by an earlier test would end the first wait
        // with WAKE_MESSAGE.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        watch = platform.watch_directory("c:\\Quelvane");
        ASSERT_NE(watch, nullptr);
    }
    void TearDown() override
    {
        platform.unwatch_directory(watch);
        remove_quelvane_file("~wake.tmp");
    }
    void *watch = nullptr;
};

TEST_F(HandOffWait, AFileAppearingOrGoingWakesIt)
{
    // The watch was opened after SetUp's delete, so that delete must not show up here.
    EXPECT_EQ(platform.wait_message_or(watch, 20), WAKE_TIMEOUT);
    write_quelvane_file("~wake.tmp", "");
    EXPECT_EQ(platform.wait_message_or(watch, 10000), WAKE_HANDLE);
    // The watch is re-armed after it fires and before the next change, so the following wait
    // reports a new change and not the last one.
    platform.rewatch_directory(watch);
    remove_quelvane_file("~wake.tmp");
    EXPECT_EQ(platform.wait_message_or(watch, 10000), WAKE_HANDLE);
    platform.rewatch_directory(watch);
    EXPECT_EQ(platform.wait_message_or(watch, 20), WAKE_TIMEOUT);
}

TEST_F(HandOffWait, AMessageWakesItAndStaysQueued)
{
    ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_APP, 0, 0));
    EXPECT_EQ(platform.wait_message_or(watch, 10000), WAKE_MESSAGE);
    // With no watch to wait on, WAKE_MESSAGE can come only from the posted message, which the
    // first wait must therefore have left queued.
    EXPECT_EQ(platform.wait_message_or(nullptr, 10000), WAKE_MESSAGE);  // still there
    platform.pump_messages();
    EXPECT_EQ(platform.wait_message_or(nullptr, 20), WAKE_TIMEOUT);
}

TEST_F(HandOffWait, NoWatchOnADirectoryThatIsNotThere)
{
    EXPECT_EQ(platform.watch_directory("c:\\Quelvane\\no such directory"), nullptr);
}

}  // namespace
