// The display client's resend bound, with sends that fail on purpose (the
// table's send entry); the reconnects in between are real.
#include "TARN_Interface.h"
#include "link/link.h"
#include "rig/fake_service.h"
#include "support/doubles.h"
#include "support/platform_saved.h"

#include <gtest/gtest.h>

#include <memory>

namespace {
std::unique_ptr<FakeService> stop_on_failure;  // a service that goes away at the first failure

int &failures_left = exchange_faults.failures_left;

class PlannedSends : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(winsock_startup()); }
    void SetUp() override
    {
        use_failing_exchange();
        exchange_faults.failure = LINK_NET_ERROR;
        exchange_faults.on_failure = [] { stop_on_failure.reset(); };
    }
    platform_saved table;
};

class DisplayResend : public PlannedSends {
protected:
    FakeService service{3005};
};
using DisplayReopen = PlannedSends;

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

TEST_F(DisplayReopen, FailsWhenTheLinkDoesNotReopen)
{
    failures_left = 1000;
    stop_on_failure = std::make_unique<FakeService>(3005);
    EXPECT_EQ(ShowBalance(1, 2, 3), RC_FAIL);
    EXPECT_EQ(exchanges, 1);
    EXPECT_EQ(display_link, 0u);
}

}  // namespace
