// The display client's resend bound, with the exchange replaced by one that
// fails on purpose; the reconnects in between are real.
#include "TARN_Interface.h"
#include "link/link.h"
#include "rig/fake_service.h"

#include <gtest/gtest.h>

#include <memory>

namespace {
int exchanges;
int failures_left;
std::unique_ptr<FakeService> stop_on_failure;  // a service that goes away at the first failure
}  // namespace

// Stands in for the library's link_exchange (the linker takes this one).
int link_exchange(link_slot *, const void *, int, int, void *, unsigned, unsigned)
{
    ++exchanges;
    if (failures_left > 0) {
        --failures_left;
        stop_on_failure.reset();
        return LINK_NET_ERROR;
    }
    return 0;
}

namespace {

class DisplayResend : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(winsock_startup()); }
    void SetUp() override { exchanges = 0; }
    FakeService service{3005};
};

TEST_F(DisplayResend, GivesUpAfterThreeFailedSends)
{
    failures_left = 1000;
    EXPECT_EQ(ShowOrHideForm(1), RC_FAIL);
    EXPECT_EQ(exchanges, 3);
    EXPECT_TRUE(service.wait_connections(3));  // the first link and two reconnects
    EXPECT_EQ(display_link, 0u);               // the failed link is not kept
}

TEST_F(DisplayResend, DeliversOnTheThirdSend)
{
    failures_left = 2;
    EXPECT_EQ(ShowBalance(1, 2, 3), RC_OK);
    EXPECT_EQ(exchanges, 3);
    EXPECT_TRUE(service.wait_connections(3));
}

TEST(DisplayReopen, FailsWhenTheLinkDoesNotReopen)
{
    ASSERT_TRUE(winsock_startup());
    exchanges = 0;
    failures_left = 1000;
    stop_on_failure = std::make_unique<FakeService>(3005);
    EXPECT_EQ(ShowBalance(1, 2, 3), RC_FAIL);
    EXPECT_EQ(exchanges, 1);
    EXPECT_EQ(display_link, 0u);
}

}  // namespace
