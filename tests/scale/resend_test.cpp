// The scale client's resend bound, with sends and replies that fail on
// purpose (the table's send and receive entries); the reconnects in between
// are real.
#include <string.h>

#include <memory>
#include <string>

#include "TARN_Interface.h"
#include "calls/call_lock.h"
#include "link/link.h"
#include "rig/fake_service.h"
#include "scale/frames.h"
#include "scale/scale.h"
#include "support/doubles.h"
#include "support/platform_saved.h"

#include <gtest/gtest.h>

namespace {
bool busy_seen_in_exchange;
std::unique_ptr<FakeService> stop_on_failure;  // a service that goes away at the first failure

int &failures_left = exchange_faults.failures_left;
int &failure = exchange_faults.failure;
std::string &answer = exchange_faults.answer;

class PlannedExchanges : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(winsock_startup()); }
    void SetUp() override
    {
        use_failing_exchange();
        exchange_faults.on_send = [] { busy_seen_in_exchange = tare_call_counted(); };
        exchange_faults.on_failure = [] { stop_on_failure.reset(); };
    }
    platform_saved table;
};

class ScaleResend : public PlannedExchanges {
protected:
    FakeService service{3002};
};
using ScaleReopen = PlannedExchanges;


TEST_F(ScaleResend, ThreeSendsOfOneRequestAtMost)
{
    char buffer[16] = "";
    for (int f : {0, (int)LINK_NET_ERROR, (int)LINK_TIMEOUT, (int)LINK_ERROR}) {
        SCOPED_TRACE(f);
        failure = f;
        failures_left = 1000;
        exchanges = 0;
        EXPECT_EQ(send_zero(), -8);
        EXPECT_EQ(exchanges, 3);
        EXPECT_EQ(scale_link, 0u);  // the failed link is not kept
    }
    exchanges = 0;
    EXPECT_EQ(clear_tare(buffer), -8);
    EXPECT_EQ(exchanges, 3);
    EXPECT_EQ(last_tare_error, -8);
    EXPECT_FALSE(tare_call_counted());
    EXPECT_TRUE(busy_seen_in_exchange);
    exchanges = 0;
    EXPECT_EQ(read_baseinfo(buffer), 255);
    EXPECT_EQ(exchanges, 3);
}

TEST_F(ScaleResend, AnswerOnTheThirdSendIsTaken)
{
    failure = LINK_TIMEOUT;
    failures_left = 2;
    answer = status_reply(0x91, 0);
    EXPECT_EQ(send_zero(), 240);
    EXPECT_EQ(exchanges, 3);
    EXPECT_TRUE(service.wait_connections(3));  // the first link and two reconnects
}

TEST_F(ScaleResend, SendOnlyResendsOnlyAfterAFailedSend)
{
    failures_left = 1000;
    failure = LINK_NET_ERROR;
    EXPECT_EQ(switch_resolution(1), 255);
    EXPECT_EQ(exchanges, 3);

    exchanges = 0;
    failures_left = 2;
    EXPECT_EQ(switch_resolution(1), 240);
    EXPECT_EQ(exchanges, 3);

    exchanges = 0;
    failures_left = 0;
    EXPECT_EQ(switch_resolution(1), 240);  // 0 bytes sent counts as delivered
    EXPECT_EQ(exchanges, 1);
}

TEST_F(ScaleReopen, EndsWhenTheLinkDoesNotReopen)
{
    stop_on_failure = std::make_unique<FakeService>(3002);
    ASSERT_GE(ensure_scale_link(), 1);
    exchanges = 0;
    failures_left = 1000;
    EXPECT_EQ(send_zero(), -8);
    EXPECT_EQ(exchanges, 1);
    EXPECT_EQ(scale_link, 0u);
}

// A link the service closed before the call is noticed before anything is
// sent on it; with nothing listening any more, the call fails at once.
TEST_F(ScaleReopen, ALinkClosedBeforeTheCallIsNotUsed)
{
    {
        FakeService service(3002);
        ASSERT_GE(ensure_scale_link(), 1);
    }
    exchanges = 0;
    failures_left = 0;
    EXPECT_EQ(send_zero(), -8);
    EXPECT_EQ(exchanges, 0);
    EXPECT_EQ(scale_link, 0u);
}

}  // namespace
