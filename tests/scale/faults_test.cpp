// The scale operations against a service that misbehaves (answers twice,
// closes the link between calls, does not accept, sends stray frames) and
// from hosts that call on several threads at once.
#include <string.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "rig/fake_service.h"
#include "rig/full_listener.h"
#include "rig/host.h"
#include "rig/threads.h"
#include "scale/frames.h"

namespace {

const int RC_OK = 240, RC_FAIL = 255;
const std::string READ_REQUEST = frame(0x95, "");

class ScaleFaults : public BothConventions {
protected:
    void SetUp() override
    {
        ASSERT_NE(tarn_dll(), nullptr);
        ASSERT_TRUE(service.wait_connections(1));  // opened at load
    }
    FakeService service{3002};
};

std::string weighed(const std::string &weight)
{
    return reading_reply(0, 0, 0, weight, "0");
}

struct StaleCase {
    const char *what;
    std::string answer, stale;  // the stale bytes follow once the answer was read
    int result;                 // of the call that the answer goes to
};

TEST_P(ScaleFaults, BytesWaitingBeforeARequestAreNeverItsReply)
{
    const std::string one = weighed("1.0");
    const std::vector<StaleCase> cases = {
        {"the reply, doubled", one, one, RC_OK},
        {"the reply and two late ones", one, one + weighed("3.0"), RC_OK},
        {"a late reply of another command", one, status_reply(0x93, 0), RC_OK},
        {"a reply and another command's frame", one, status_reply(0x91, 0), RC_OK},
    };
    size_t answered = 0;
    for (const StaleCase &c : cases) {
        SCOPED_TRACE(c.what);
        service.script({reply_each_read({c.answer, c.stale}), reply(weighed("2.0"))});
        char reading[32] = {};
        EXPECT_EQ(call("read_standard", reading), c.result);
        ASSERT_TRUE(service.wait_answered(++answered));  // the stale bytes are sent
        memset(reading, 0, sizeof reading);
        EXPECT_EQ(call("read_standard", reading), RC_OK);
        EXPECT_STREQ(reading + 1, "02.0000P00.0000");
        ++answered;
    }
    EXPECT_EQ(service.connections(), 1);
}

TEST_P(ScaleFaults, SwitchResolutionAfterTheServiceClosedTheLinkReachesIt)
{
    service.close_all();  // a restart: the old connection is gone
    EXPECT_EQ(call("switch_resolution", 7), RC_OK);
    EXPECT_TRUE(service.wait_requests(1));
    EXPECT_EQ(service.connections(), 2);
    EXPECT_EQ(service.received(1), frame(0x96, le16(7)));
}

// --- A request that ends without its own reply ----------------------------------

// The reply of a request that ended without it comes late, on the link the
// request went out on, after the next request was sent: it must reach
// neither of the next two calls.
void next_two_get_their_own(FakeService &service, Conv conv, const std::string &late)
{
    service.script({after_late(late, reply(weighed("2.0"))), reply(weighed("3.0"))});
    char reading[32] = {};
    EXPECT_EQ(call(conv, "read_standard", reading), RC_OK);
    EXPECT_STREQ(reading + 1, "02.0000P00.0000");
    memset(reading, 0, sizeof reading);
    EXPECT_EQ(call(conv, "read_standard", reading), RC_OK);
    EXPECT_STREQ(reading + 1, "03.0000P00.0000");
}

TEST_P(ScaleFaults, AfterABadReplyTheNextTwoCallsGetTheirOwn)
{
    std::string bad = weighed("1.0");
    bad.back() = 'x';  // no LF
    service.script({reply(bad)});
    char reading[32] = {};
    EXPECT_EQ(call("read_standard", reading), RC_FAIL);
    next_two_get_their_own(service, conv(), weighed("1.0"));
    EXPECT_EQ(service.connections(), 2);  // the bad reply's link went
}

INSTANTIATE_BOTH_CONVENTIONS(ScaleFaults);

// --- The tare refusal ----------------------------------------------------------

// read_standard and send_tare, entered while another thread's tare command
// is in its call, return at once, send nothing and wait for nothing; `done`
// tells whether the tare has ended, and must not have.
void refused_beside_the_tare(const std::atomic<bool> &done)
{
    char reading[32];
    memset(reading, 'x', sizeof reading);
    EXPECT_EQ(call(Conv::Cdecl, "read_standard", reading), RC_FAIL);
    EXPECT_EQ(std::string(reading, 32), std::string(32, 'x'));
    for (const char *text : {"", "1.5"}) {
        SCOPED_TRACE(text);
        char buffer[64] = {};
        strcpy(buffer, text);
        EXPECT_EQ(call(Conv::Stdcall, "send_tare", buffer), 5);
        EXPECT_STREQ(buffer, "5");
    }
    EXPECT_FALSE(done) << "a refusal waited for the tare";
}

TEST(ScaleTareRefusal, ReadingAndAutoTareAreRefusedWhileATareIsInItsExchange)
{
    FakeService service(3002);
    ASSERT_NE(tarn_dll(), nullptr);
    ASSERT_TRUE(service.wait_connections(1));
    service.script({held(reply(status_reply(0x93, 0, "OK93")))});
    std::atomic<bool> done{false}, checked{false};
    int result = 0;
    std::thread tare([&] {
        char buffer[16] = {};
        result = call(Conv::Cdecl, "set_tare_bykey", buffer);
        done = true;
    });
    ASSERT_TRUE(service.wait_held());
    std::thread refusals([&] {
        refused_beside_the_tare(done);
        checked = true;
    });
    for (int waited = 0; !checked && waited < 5000; waited += 10)
        Sleep(10);
    EXPECT_TRUE(checked) << "the refusals waited for the tare's lock";
    service.release();
    refusals.join();
    tare.join();
    EXPECT_EQ(result, RC_OK);
    EXPECT_EQ(service.requests().size(), 1u);  // the refused calls sent nothing
}

TEST(ScaleServiceGone, ACallAfterTheServiceStoppedFailsAtOnce)
{
    auto service = std::make_unique<FakeService>(3002);
    ASSERT_NE(tarn_dll(), nullptr);
    ASSERT_TRUE(service->wait_connections(1));
    service.reset();  // closes the link and listens no more
    char reading[32] = {};
    DWORD start = GetTickCount();
    EXPECT_EQ(call(Conv::Cdecl, "read_standard", reading), RC_FAIL);
    EXPECT_EQ(call(Conv::Stdcall, "switch_resolution", 1), RC_FAIL);
    EXPECT_EQ(call(Conv::Cdecl, "send_zero"), -8);
    EXPECT_LT(GetTickCount() - start, 1000u);
}

// --- A service that does not accept ---------------------------------------------

TEST(ScaleNotAccepting, EachCallGivesUpWithinTheConnectBound)
{
    ASSERT_NE(tarn_dll(), nullptr);  // nothing listened at load
    FullListener hung(3002);
    ASSERT_TRUE(hung.full());
    char reading[32] = {};
    struct {
        const char *op;
        int result;
    } cases[] = {{"read_standard", RC_FAIL}, {"send_zero", -8}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.op);
        DWORD start = GetTickCount();
        EXPECT_EQ(call(Conv::Cdecl, c.op, reading), c.result);
        DWORD took = GetTickCount() - start;
        printf("%s against a service that does not accept: %lu ms\n", c.op, (unsigned long)took);
        EXPECT_LT(took, 3000u);
    }
}

// --- Stray frames ---------------------------------------------------------------

// Stray frames pushed every interval_ms from their own thread until stopped.
class StrayFrames {
public:
    StrayFrames(FakeService &service, const std::string &frame, int interval_ms)
        : thread_([&service, frame, interval_ms, this] {
              for (int waited = 0; !stop_ && waited < 90000; waited += 50) {
                  Sleep(50);
                  if ((waited + 50) % interval_ms == 0)
                      service.push(frame);
              }
          })
    {
    }
    ~StrayFrames()
    {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// On the real clock, through the DLL: the deadline and the receive waits it
// bounds count real milliseconds. What they decide is tested in
// milliseconds of a moved clock in deadline_test.cpp.
TEST(ScaleStrayFrames, SlowFramesOfOtherCommandsShareTheCallsDeadline)
{
    FakeService service(3002);
    ASSERT_NE(tarn_dll(), nullptr);
    ASSERT_TRUE(service.wait_connections(1));
    char info[64];
    {
        StrayFrames strays(service, status_reply(0x93, 0), 2000);
        DWORD start = GetTickCount();
        EXPECT_EQ(call(Conv::Cdecl, "read_baseinfo", info), RC_FAIL);
        DWORD took = GetTickCount() - start;
        printf("read_baseinfo with a stray frame every 2 s: %lu ms\n", (unsigned long)took);
        EXPECT_GE(took, 29000u);
        EXPECT_LE(took, 31000u);
    }
}

// --- Socket handles -------------------------------------------------------------

// A host with many handles open gets socket handles above 65536.
TEST(ScaleHandles, ALinkWhoseSocketHandleIsAbove65536IsUsed)
{
    std::vector<HANDLE> events;
    for (;;) {
        HANDLE e = CreateEventA(NULL, TRUE, FALSE, NULL);
        ASSERT_NE(e, (HANDLE)NULL);
        events.push_back(e);
        if ((uintptr_t)e > 0x11000)
            break;
        ASSERT_LT(events.size(), 200000u);
    }
    FakeService service(3002);
    ASSERT_NE(tarn_dll(), nullptr);
    ASSERT_TRUE(service.wait_connections(1));  // opened at load
    service.script({reply(weighed("1.0"))});
    char reading[32] = {};
    EXPECT_EQ(call(Conv::Cdecl, "read_standard", reading), RC_OK);
    EXPECT_STREQ(reading + 1, "01.0000P00.0000");
    EXPECT_EQ(service.connections(), 1);
    for (HANDLE e : events)
        CloseHandle(e);
}

// --- Several host threads ---------------------------------------------------------

// The whole requests of one chunk the service received (a service parses
// requests back to back), each answered by its own frame.
int count_requests(const std::string &chunk, const std::string &request)
{
    int n = 0;
    for (size_t at = 0; chunk.compare(at, request.size(), request) == 0; at += request.size())
        ++n;
    return n;
}

bool is_whole_reading(const char *reading)
{
    return reading[0] == 0 && strlen(reading + 1) == 15 && reading[3] == '.' &&
           strcmp(reading + 8, "P00.0000") == 0;
}

TEST(ScaleThreads, FourThreadsReadingEachGetAWholeReadingOfTheirOwn)
{
    FakeService service(3002);
    std::atomic<int> served{0};
    service.answer_with([&](const std::string &chunk) {
        std::string answer;
        for (int i = count_requests(chunk, READ_REQUEST); i > 0; --i) {
            char weight[16];
            snprintf(weight, sizeof weight, "0.%04d", ++served);
            answer += weighed(weight);
        }
        return answer.empty() ? silent() : reply(answer);
    });
    ASSERT_NE(tarn_dll(), nullptr);
    const int threads = 4, calls = 100;
    std::vector<std::string> readings[threads];
    std::vector<int> results[threads];
    run_host_threads(threads, [&](int t) {
        for (int i = 0; i < calls; ++i) {
            char reading[32] = {};
            results[t].push_back(call(t % 2 ? Conv::Stdcall : Conv::Cdecl, "read_standard",
                                      reading));
            readings[t].push_back(std::string(reading, 32));
        }
    });
    std::set<std::string> seen;
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < calls; ++i) {
            SCOPED_TRACE("thread " + std::to_string(t) + " call " + std::to_string(i));
            EXPECT_EQ(results[t][i], RC_OK);
            EXPECT_TRUE(is_whole_reading(readings[t][i].c_str())) << readings[t][i].c_str() + 1;
            seen.insert(readings[t][i].c_str() + 1);
        }
    EXPECT_EQ(seen.size(), (size_t)(threads * calls));  // no reading given twice
    EXPECT_EQ(served, threads * calls);
    EXPECT_EQ(service.requests().size(), (size_t)(threads * calls));
    EXPECT_EQ(service.connections(), 1);
}

TEST(ScaleThreads, ReadingBesideAnAutomaticTareIsWholeOrRefused)
{
    FakeService service(3002);
    std::atomic<int> readings_served{0}, tares_served{0};
    const std::string TARE_REQUEST = frame(0x93, "");
    service.answer_with([&](const std::string &chunk) {
        if (chunk == READ_REQUEST) {
            char weight[16];
            snprintf(weight, sizeof weight, "1.%04d", ++readings_served);
            return reply(weighed(weight));
        }
        if (chunk == TARE_REQUEST) {
            ++tares_served;
            return reply(status_reply(0x93, 0, "OK93"));
        }
        return silent();
    });
    ASSERT_NE(tarn_dll(), nullptr);
    const int calls = 100;
    std::vector<int> tare_results, read_results;
    std::vector<std::string> tare_texts, read_texts;
    run_host_threads(2, [&](int t) {
        for (int i = 0; i < calls; ++i) {
            char buffer[256] = {};
            if (t == 0) {
                tare_results.push_back(call(Conv::Cdecl, "send_tare", buffer));
                tare_texts.push_back(std::string(buffer, 4));
            } else {
                read_results.push_back(call(Conv::Stdcall, "read_standard", buffer));
                read_texts.push_back(buffer + 1);
            }
        }
    });
    int refused = 0;
    for (int i = 0; i < calls; ++i) {
        SCOPED_TRACE("call " + std::to_string(i));
        EXPECT_EQ(tare_results[i], RC_OK);
        EXPECT_EQ(tare_texts[i], "OK93");
        if (read_results[i] == RC_FAIL) {
            ++refused;  // a tare command was in its exchange
            continue;
        }
        EXPECT_EQ(read_results[i], RC_OK);
        EXPECT_EQ(read_texts[i].size(), 15u) << read_texts[i];
        EXPECT_EQ(read_texts[i].substr(0, 3), "01.") << read_texts[i];
    }
    printf("read_standard refused %d of %d times beside send_tare\n", refused, calls);
    // Every send_tare read once and tared once; a refused reading sent nothing.
    EXPECT_EQ(tares_served, calls);
    EXPECT_EQ(readings_served, calls + calls - refused);
    EXPECT_EQ(service.requests().size(), (size_t)(readings_served + tares_served));
}

}  // namespace
