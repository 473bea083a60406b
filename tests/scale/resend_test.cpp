// The scale client's resend bound, with the exchange replaced by one that
// fails on purpose; the reconnects in between are real.
#include <string.h>

#include <memory>
#include <string>

#include "TARN_Interface.h"
#include "calls/call_lock.h"
#include "link/link.h"
#include "rig/fake_service.h"
#include "scale/frames.h"
#include "scale/scale.h"

#include <gtest/gtest.h>

namespace {
int exchanges;
int failures_left;
int failure = LINK_TIMEOUT;  // what a failed exchange reports
std::string answer;          // copied into the receive buffer once the exchange succeeds
bool busy_seen_in_exchange;
std::unique_ptr<FakeService> stop_on_failure;  // a service that goes away at the first failure
}  // namespace

// Stands in for the library's link_exchange (the linker takes this one).
int link_exchange(link_slot *, const void *, int, int reply_wanted, void *buffer, unsigned size,
                  unsigned)
{
    ++exchanges;
    busy_seen_in_exchange = tare_call_counted();
    if (failures_left > 0) {
        --failures_left;
        stop_on_failure.reset();
        return failure;
    }
    if (reply_wanted != 1)
        return 0;
    memset(buffer, 0, size);
    memcpy(buffer, answer.data(), answer.size());
    return (int)answer.size();
}

namespace {

class ScaleResend : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(winsock_startup()); }
    void SetUp() override { exchanges = 0; }
    FakeService service{3002};
};


TEST_F(ScaleResend, ThreeSendsOfOneRequestAtMost)
{
    char buffer[16] = "";
    for (int f : {0, (int)LINK_NOT_CONNECTED, (int)LINK_NET_ERROR, (int)LINK_TIMEOUT, (int)LINK_ERROR}) {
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

TEST(ScaleReopen, EndsWhenTheLinkDoesNotReopen)
{
    ASSERT_TRUE(winsock_startup());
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
TEST(ScaleReopen, ALinkClosedBeforeTheCallIsNotUsed)
{
    ASSERT_TRUE(winsock_startup());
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
