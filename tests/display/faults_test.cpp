// The display commands against a service that closes the link between calls
// or does not accept, and from hosts that call on two threads at once.
#include <stdio.h>

#include <map>
#include <memory>
#include <string>

#include "rig/fake_service.h"
#include "rig/full_listener.h"
#include "rig/host.h"
#include "rig/threads.h"

namespace {

// Builds the exact bytes that the display service should receive and compares them with what a
// fake service on port 3005 records. The fake must be listening before the DLL loads wherever a
// test counts the link opened at load as its first connection. Later calls then show whether that
// link is reused, replaced or given up within a time bound.
const int RC_OK = 240, RC_FAIL = 255;

// Cuts longer text and pads shorter text with spaces, so a record's length never depends on its
// values.
std::string field(const std::string &text, size_t width)
{
    std::string f = text.substr(0, width);
    f.resize(width, ' ');
    return f;
}

// Splits hundredths with integer division and remainder: 1234 gives "12.34" and 5 gives "0.05",
// the %02d keeping the zero. Meant for values of zero or more.
std::string amount(int hundredths)
{
    char text[16];
    snprintf(text, sizeof text, "%d.%02d", hundredths / 100, hundredths % 100);
    return text;
}

// The widths add up to 4 + 16 + 3 * 10 = 50 bytes, the record size by which the thread test cuts
// the stream.
std::string showbalance(int first, int second, int third)
{
    return field("CMD", 4) + field("showbalance", 16) + field(amount(first), 10) +
           field(amount(second), 10) + field(amount(third), 10);
}

class DisplayFaults : public BothConventions {
protected:
    void SetUp() override
    {
        ASSERT_NE(tarn_dll(), nullptr);
        ASSERT_TRUE(service.wait_connections(1));  // opened at load
    }
    // Being a member, it is constructed before SetUp loads the DLL.
    FakeService service{3005};
};

TEST_P(DisplayFaults, ACommandAfterTheServiceClosedTheLinkReachesIt)
{
    service.close_all();  // a restart: the old connection is gone
    EXPECT_EQ(call("ShowBalance", 1234, 0, 5), RC_OK);
    EXPECT_EQ(service.new_bytes(), showbalance(1234, 0, 5));
    // The count includes closed links: the one from the load plus one reconnect.
    EXPECT_EQ(service.connections(), 2);

    service.close_all();
    EXPECT_EQ(call("ShowOrHideForm", 1), RC_OK);
    EXPECT_EQ(service.new_bytes(), field("CMD", 4) + field("showform", 16));
    EXPECT_EQ(service.connections(), 3);
}

INSTANTIATE_BOTH_CONVENTIONS(DisplayFaults);

TEST(DisplayServiceGone, ACallAfterTheServiceStoppedFailsAtOnce)
{
    auto service = std::make_unique<FakeService>(3005);
    ASSERT_NE(tarn_dll(), nullptr);
    ASSERT_TRUE(service->wait_connections(1));
    service.reset();  // closes the link and listens no more
    DWORD start = GetTickCount();
    EXPECT_EQ(call(Conv::Cdecl, "ShowBalance", 1, 2, 3), RC_FAIL);
    EXPECT_EQ(call(Conv::Stdcall, "ShowOrHideForm", 0), RC_FAIL);
    // One bound covers both calls; the unsigned difference stays right when the tick count wraps.
    EXPECT_LT(GetTickCount() - start, 1000u);
}

TEST(DisplayNotAccepting, ACallGivesUpWithinTheConnectBound)
{
    ASSERT_NE(tarn_dll(), nullptr);  // nothing listened at load
    FullListener hung(3005);
    ASSERT_TRUE(hung.full());
    DWORD start = GetTickCount();
    EXPECT_EQ(call(Conv::Cdecl, "ShowBalance", 1, 2, 3), RC_FAIL);
    DWORD took = GetTickCount() - start;
    printf("ShowBalance against a service that does not accept: %lu ms\n", (unsigned long)took);
    EXPECT_LT(took, 3000u);
}

TEST(DisplayThreads, TwoThreadsShowingBalancesDeliverEveryCommandWhole)
{
    FakeService service(3005);
    ASSERT_NE(tarn_dll(), nullptr);
    const int threads = 2, calls = 500;
    int failed = 0;
    // Thread 0 sends 0 to 499 as first amount and thread 1 sends 100000 to 100499, so all 1000
    // records differ.
    run_host_threads(threads, [&](int t) {
        for (int i = 0; i < calls; ++i)
            if (call(t ? Conv::Stdcall : Conv::Cdecl, "ShowBalance", t * 100000 + i, i, t) !=
                RC_OK)
                ++failed;
    });
    EXPECT_EQ(failed, 0);
    std::map<std::string, int> expected;
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < calls; ++i)
            ++expected[showbalance(t * 100000 + i, i, t)];
    std::string all;
    ASSERT_TRUE(service.wait_requests(1));
    // Received data can lag behind the calls' return, so this polls, for at most 100 rounds, until
    // 1000 * 50 = 50000 bytes are in.
    for (int waited = 0; all.size() < expected.size() * 50 && waited < 100; ++waited) {
        all = service.all_received();
        if (all.size() < expected.size() * 50)
            service.wait_requests(service.requests().size() + 1, 50);
    }
    ASSERT_EQ(all.size(), expected.size() * 50);
    std::map<std::string, int> got;
    // Records may arrive in any order, but one split by another would yield slices that are not in
    // the expected map.
    for (size_t at = 0; at < all.size(); at += 50)
        ++got[all.substr(at, 50)];
    EXPECT_TRUE(got == expected) << got.size() << " different commands arrived, "
                                 << expected.size() << " were sent";
    EXPECT_EQ(service.connections(), 1);
}

}  // namespace
