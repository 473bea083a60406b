// The scale call's deadline on a moved clock, from the static library,
// against the fake scale service: what ends a call, and at which
// millisecond of its own clock, when the service stays silent, sends frames
// of other commands, or answers too late.
#include <string.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "TARN_Interface.h"
#include "calls/call_lock.h"
#include "link/link.h"
#include "rig/fake_service.h"
#include "rig/full_listener.h"
#include "scale/frames.h"
#include "support/moved_clock.h"

#include <gtest/gtest.h>

namespace {

std::string weighed(const std::string &weight)
{
    return reading_reply(0, 0, 0, weight, "0");
}

int read_once()
{
    char reading[32] = {};
    return read_standard(reading);
}

class ScaleDeadline : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(winsock_startup()); }
    void TearDown() override { link_close(&scale_link); }
    FakeService service{3002};
    MovedClock clock;
    unsigned long start = clock.now();
    // Moves the clock to `at` ms after the start once the call waits there.
    void move_when_waiting(unsigned long at, int waiting = 1)
    {
        ASSERT_TRUE(clock.wait_waiting(waiting));
        clock.move_to(start + at);
    }
    // The call still waits 1 ms before `at` ms after the start, and ends at it.
    void expect_end_at(CallOnThread &call, unsigned long at)
    {
        move_when_waiting(at - 1);
        ASSERT_TRUE(clock.wait_waiting());
        EXPECT_FALSE(call.ended()) << "gave up at " << at - 1 << " ms";
        clock.move_to(start + at);
        ASSERT_TRUE(call.wait_end());
        EXPECT_EQ(call.ended_at() - start, at);
    }
};

// A stray frame every 2 s keeps every receive from timing out; the call
// still ends at its deadline, with the one request it sent.
TEST_F(ScaleDeadline, FramesOfOtherCommandsShareTheCallsDeadline)
{
    CallOnThread call([] {
        char info[64];
        return read_baseinfo(info);
    });
    ASSERT_TRUE(service.wait_requests(1));
    for (unsigned long at = 2000; at < SCALE_CALL_MS; at += 2000) {
        SCOPED_TRACE(at);
        move_when_waiting(at);
        service.push(status_reply(0x93, 0));
        ASSERT_TRUE(service.wait_peer_read());
        ASSERT_TRUE(clock.wait_waiting());
        EXPECT_FALSE(call.ended());
    }
    expect_end_at(call, SCALE_CALL_MS);
    EXPECT_EQ(call.result(), RC_FAIL);
    EXPECT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.connections(), 1);
}

// Silence twice, then a frame of another command 29.5 s into the call: the
// third receive waits what is left of the 30 s, not 10 s more.
TEST_F(ScaleDeadline, AStrayFrameInTheLastWaitLeavesItTheRestOfTheDeadline)
{
    service.script({silent(), silent(), held(reply(weighed("1.0")))});
    CallOnThread call([] { return send_zero(); });
    ASSERT_TRUE(service.wait_requests(1));
    move_when_waiting(LINK_RECEIVE_TIMEOUT_MS);
    ASSERT_TRUE(service.wait_requests(2));  // sent again on a new link
    move_when_waiting(2 * LINK_RECEIVE_TIMEOUT_MS);
    ASSERT_TRUE(service.wait_requests(3));
    ASSERT_TRUE(service.wait_held());
    move_when_waiting(29500);
    service.release();
    ASSERT_TRUE(service.wait_answered(3));
    ASSERT_TRUE(service.wait_peer_read());
    expect_end_at(call, SCALE_CALL_MS);
    EXPECT_EQ(call.result(), -9);
    EXPECT_EQ(service.requests().size(), 3u);
    EXPECT_EQ(service.received(2), frame(0x91, ""));
}

// A hung service: it accepts every connection and never answers. Three
// sends, each receive waiting 10 s, and the call ends at 30 s.
TEST_F(ScaleDeadline, AServiceThatNeverAnswersEndsTheCallAtItsDeadline)
{
    CallOnThread call(read_once);
    ASSERT_TRUE(service.wait_requests(1));
    move_when_waiting(LINK_RECEIVE_TIMEOUT_MS - 1);
    ASSERT_TRUE(clock.wait_waiting());
    EXPECT_EQ(service.requests().size(), 1u);  // not sent again before 10 s
    move_when_waiting(LINK_RECEIVE_TIMEOUT_MS);
    ASSERT_TRUE(service.wait_requests(2));
    move_when_waiting(2 * LINK_RECEIVE_TIMEOUT_MS);
    ASSERT_TRUE(service.wait_requests(3));
    expect_end_at(call, SCALE_CALL_MS);
    EXPECT_EQ(call.result(), RC_FAIL);
    EXPECT_EQ(service.requests().size(), 3u);
    EXPECT_EQ(service.connections(), 3);
}

// Against a service that accepts and never answers, the first call gives up
// after its three sends; the calls queued behind it give up at the bound of
// their own entry instead of beginning their 30 s when it ends, and send
// nothing.
TEST_F(ScaleDeadline, FourQueuedReadingsEachEndAtTheBoundOfItsEntry)
{
    const int threads = 4;
    std::vector<std::unique_ptr<CallOnThread>> calls;
    for (int t = 0; t < threads; ++t)
        calls.push_back(std::make_unique<CallOnThread>(read_once));
    ASSERT_TRUE(service.wait_requests(1));
    move_when_waiting(LINK_RECEIVE_TIMEOUT_MS, threads);
    ASSERT_TRUE(service.wait_requests(2));
    move_when_waiting(2 * LINK_RECEIVE_TIMEOUT_MS, threads);
    ASSERT_TRUE(service.wait_requests(3));
    move_when_waiting(SCALE_CALL_MS - 1, threads);
    ASSERT_TRUE(clock.wait_waiting(threads));
    EXPECT_EQ(calls_waiting(SCALE_CALLS), threads - 1);
    for (int t = 0; t < threads; ++t)
        EXPECT_FALSE(calls[t]->ended()) << t;
    clock.move_to(start + SCALE_CALL_MS);
    for (int t = 0; t < threads; ++t) {
        SCOPED_TRACE(t);
        ASSERT_TRUE(calls[t]->wait_end());
        EXPECT_EQ(calls[t]->result(), RC_FAIL);
        EXPECT_EQ(calls[t]->ended_at() - start, SCALE_CALL_MS);
    }
    // Only the first call sent its request, three times; the others had no
    // time left when the scale came free.
    EXPECT_EQ(service.requests().size(), 3u);
}

// The reply of a request that ended without it comes late, on the link the
// request went out on, after the next request was sent: it must reach
// neither of the next two calls.
void next_two_get_their_own(FakeService &service, const std::string &late)
{
    service.script({after_late(late, reply(weighed("2.0"))), reply(weighed("3.0"))});
    char reading[32] = {};
    EXPECT_EQ(read_standard(reading), RC_OK);
    EXPECT_STREQ(reading + 1, "02.0000P00.0000");
    memset(reading, 0, sizeof reading);
    EXPECT_EQ(read_standard_stdcall(reading), RC_OK);
    EXPECT_STREQ(reading + 1, "03.0000P00.0000");
}

struct EndedCase {
    const char *what;
    Action first;      // the answer to the request that ends without its reply
    std::string late;  // what comes of it after the next request was sent
};

// What came first is no reply, and nothing more comes: the receive that
// waits for the rest ends 10 s after the request, and the call with it.
TEST_F(ScaleDeadline, AfterATimeOutTheNextTwoCallsGetTheirOwn)
{
    ASSERT_GE(ensure_scale_link(), 1);
    const std::string one = weighed("1.0");
    const std::vector<EndedCase> cases = {
        {"a stray frame, then silence", reply(status_reply(0x93, 0)), one},
        {"a reply cut short, then silence", reply(one.substr(0, 5)), one.substr(5)},
    };
    int connections = 1;
    size_t answered = 0;
    for (const EndedCase &c : cases) {
        SCOPED_TRACE(c.what);
        service.script({c.first});
        start = clock.now();
        CallOnThread call(read_once);
        ASSERT_TRUE(service.wait_answered(++answered));
        ASSERT_TRUE(service.wait_peer_read());
        expect_end_at(call, LINK_RECEIVE_TIMEOUT_MS);
        EXPECT_EQ(call.result(), RC_FAIL);
        next_two_get_their_own(service, c.late);
        answered += 2;
        EXPECT_EQ(service.connections(), ++connections);
    }
}

// A reading cut short (a frame of 7 bytes whose head says 8): send_tare's
// reading waits 10 s for the rest, then refuses the tare with 5, having sent
// nothing after the reading.
TEST_F(ScaleDeadline, ARejectedReadingEndsSendTareAfterItsReceiveWait)
{
    service.script({reply(frame(0x95, "").substr(0, 7))});
    char buffer[64];
    memset(buffer, 'x', sizeof buffer);
    buffer[0] = 0;
    CallOnThread call([&] { return send_tare(buffer); });
    ASSERT_TRUE(service.wait_answered(1));
    ASSERT_TRUE(service.wait_peer_read());
    expect_end_at(call, LINK_RECEIVE_TIMEOUT_MS);
    EXPECT_EQ(call.result(), 5);
    EXPECT_EQ(service.requests(), (std::vector<std::string>{frame(0x95, "")}));
    EXPECT_EQ(std::string(buffer, 2), std::string("5\0", 2));
}

// read_standard and send_tare, entered while another thread's tare command
// waits in its connect to a service that does not accept, return at once,
// send nothing and wait for nothing; the tare gives up at the connect's
// bound.
TEST(ScaleConnect, ReadingAndAutoTareAreRefusedWhileATareIsInItsConnect)
{
    ASSERT_TRUE(winsock_startup());
    FullListener hung(3002);
    ASSERT_TRUE(hung.full());
    MovedClock clock;
    unsigned long start = clock.now();
    char tare_buffer[16] = "1.5";
    CallOnThread tare([&] { return send_pre_tare_stdcall(tare_buffer); });
    ASSERT_TRUE(hung.wait_connect_pending());  // the gate: the tare's connect waits
    ASSERT_TRUE(clock.wait_waiting());
    char reading[32];
    memset(reading, 'x', sizeof reading);
    EXPECT_EQ(read_standard(reading), RC_FAIL);
    EXPECT_EQ(std::string(reading, 32), std::string(32, 'x'));
    for (const char *text : {"", "1.5"}) {
        SCOPED_TRACE(text);
        char buffer[64] = {};
        strcpy(buffer, text);
        EXPECT_EQ(send_tare_stdcall(buffer), 5);
        EXPECT_STREQ(buffer, "5");
    }
    EXPECT_EQ(clock.now(), start);  // the refusals waited for nothing
    EXPECT_FALSE(tare.ended()) << "a refusal waited for the tare";
    clock.move_to(start + LINK_CONNECT_TIMEOUT_MS - 1);
    ASSERT_TRUE(clock.wait_waiting());
    EXPECT_FALSE(tare.ended());
    clock.move_to(start + LINK_CONNECT_TIMEOUT_MS);
    ASSERT_TRUE(tare.wait_end());
    EXPECT_EQ(tare.result(), -8);
    EXPECT_EQ(tare.ended_at() - start, (unsigned long)LINK_CONNECT_TIMEOUT_MS);
    link_close(&scale_link);
}

}  // namespace
