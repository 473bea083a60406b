// The trace points of the scale client, read back from the trace file that
// station.ini turns on, and the state that only the library's inside shows.
#include <windows.h>
#include <string.h>

#include <regex>
#include <thread>
#include <string>
#include <vector>

#include "calls/call_lock.h"
#include "link/link.h"
#include "rig/fake_service.h"
#include "rig/quelvane.h"
#include "rig/trace_file.h"
#include "scale/frames.h"
#include "scale/scale.h"
#include "local/trace.h"
#include "TARN_Interface.h"

#include <gtest/gtest.h>

namespace {

using Texts = std::vector<std::string>;

// Runs each test with its own trace file and, through TearDown, leaves no open scale link to the
// next one. seen_ counts the trace lines already handed out, so a test can call taken() after a
// step and compare exactly what that step traced.
class ScaleTrace : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(winsock_startup()); }
    void SetUp() override
    {
        // A leftover file would have to go first: seen_ starts at 0, so old lines would turn up in
        // the first taken(). The settings are written before trace_start() so that it finds them.
        remove_quelvane_file(TRACE_FILE_NAME);
        write_quelvane_file("station.ini", trace_station_ini());
        trace_start();
    }
    void TearDown() override
    {
        // scale_link is a global that outlives the fixture object, so an open link would otherwise
        // carry over into the next test.
        link_close(&scale_link);
        remove_quelvane_file("station.ini");
        // Run again once station.ini is gone, so that tracing no longer follows the deleted
        // settings when the trace file is removed.
        trace_start();
        remove_quelvane_file(TRACE_FILE_NAME);
    }

    // The texts and dumps traced since the last look, in order; the bytes
    // sent and received go to `wire`.
    Texts taken()
    {
        // The whole file is read on each call, and the loop skips the entries before seen_.
        std::vector<TraceLine> lines = read_trace_lines(quelvane_path(TRACE_FILE_NAME));
        Texts t;
        for (size_t i = seen_; i < lines.size(); ++i) {
            std::string entry = trace_entry(lines[i].body);
            // The colon belongs to the prefix: "sent:" goes to wire, while "send_zero err,load"
            // differs at the fourth letter and stays among the texts.
            bool on_wire = entry.compare(0, 5, "sent:") == 0 || entry.compare(0, 9, "received:") == 0;
            (on_wire ? wire : t).push_back(entry);
        }
        // Counts the wire lines too, since seen_ is an index into the file's lines and not into
        // the returned texts.
        seen_ = lines.size();
        return t;
    }

    // Grows over the whole test and is filled only by taken(), so call that before looking here.
    Texts wire;

private:
    size_t seen_ = 0;
};

// Places a reply straight in the receive buffer, so the checks run without a socket. The bytes
// must fit in SOCKET_BUF_SIZE, as the copy has no check. Clearing first makes every byte past the
// reply 0, which the one-byte case relies on for its command byte.
void put_reply(const std::string &bytes)
{
    memset(socket_recvbuf, 0, SOCKET_BUF_SIZE);
    memcpy(socket_recvbuf, bytes.data(), bytes.size());
}

// The count n is kept apart from the reply's size, so that a case can report fewer bytes than the
// buffer holds.
struct BadReplyCase {
    const char *what;
    std::string reply;
    int n;
    Texts expected;
};

// The texts come in a fixed order: the command's first text, length, command with a dump of the
// command byte, CR, LF, and last a dump of the n bytes. A test that passes leaves its text out.
TEST_F(ScaleTrace, BadReplySequenceNamesEachFailedTestInOrder)
{
    const std::string ok = status_reply(0x92, 0);
    std::string bad_cr = ok, bad_lf = ok, all_bad = ok;
    bad_cr[8] = 'x';
    bad_lf[9] = 'x';
    all_bad[2] = '\x93', all_bad[3] = 99, all_bad[8] = 'a', all_bad[9] = 'b';
    std::string full(256, 'f');
    // The length is stored low byte first: 0 + 1 * 256 = 256, equal to n, so no length text
    // appears. The 'f' bytes at 254 and 255 then fail the CR and LF tests.
    full[2] = '\x92', full[3] = 0, full[4] = 1;  // package_length 256
    const std::string first = "send_pre_tare err -9", length = "n!=p_frame_header_recv->package_length",
                      cmd = "p_frame_header_recv->cmd_no!=0x92", cr = "socket_recvbuf[n-2]!=0x0D",
                      lf = "socket_recvbuf[n-1]!=0x0A";
    // In "counted short" n is 9 against a stated length of 10, so the ends are looked for one byte
    // early: index 7 holds the status's high byte 0 and index 8 holds 0x0D, and both tests fail.
    // In "one byte" the 0x0A sits at index n-1 = 0, so the LF text is missing.
    const std::vector<BadReplyCase> cases = {
        {"no CR", bad_cr, 10, {first, cr, "dump:" + bad_cr}},
        {"no LF", bad_lf, 10, {first, lf, "dump:" + bad_lf}},
        {"everything", all_bad, 10, {first, length, cmd, "dump:\x93", cr, lf, "dump:" + all_bad}},
        {"one byte", "\x0A", 1, {first, length, cmd, "dump:" + std::string(1, '\0'), cr,
                                "dump:\x0A"}},
        {"256 bytes", full, 256, {first, cr, lf, "dump:" + full}},
        {"counted short", ok, 9, {first, length, cr, lf, "dump:" + ok.substr(0, 9)}},
    };
    for (const BadReplyCase &c : cases) {
        SCOPED_TRACE(c.what);
        put_reply(c.reply);
        EXPECT_FALSE(check_reply(c.n, 0x92));
        trace_bad_reply(c.n, 0x92);
        // Covers both calls above, so an extra text from either one fails the comparison.
        EXPECT_EQ(taken(), c.expected);
    }
    put_reply(ok);
    EXPECT_TRUE(check_reply(10, 0x92));
    // The same good bytes are refused when the count is 1, because the frame states a length of
    // 10.
    EXPECT_FALSE(check_reply(1, 0x92));
}

TEST_F(ScaleTrace, BadReplyFirstTextsPerCommand)
{
    const char *firsts[] = {"read_baseinfo err -9", "send_zero err -9", "send_pre_tare err -9",
                            "set_tare_bykey err -9", "clear_tare err -9"};
    put_reply("");
    // The command picks its text by its distance from 0x90: 0x92 gives index 2, "send_pre_tare err
    // -9".
    for (int c = 0x90; c <= 0x94; ++c) {
        trace_bad_reply(2, (uint8_t)c);
        Texts t = taken();
        // Stops the test here if texts are missing, because t[2] is read below.
        ASSERT_GE(t.size(), 3u);
        EXPECT_EQ(t[0], firsts[c - 0x90]);
        char cmd_text[40];
        snprintf(cmd_text, sizeof cmd_text, "p_frame_header_recv->cmd_no!=0x%02x", c);
        EXPECT_EQ(t[2], cmd_text);
    }
}

struct StatusCase {
    int status;
    const char *send_zero, *clear_tare, *set_tare_bykey;  // nullptr: no trace
};

// Sends each status through four commands and expects it back unchanged, negative values included.
// The texts are compared letter by letter, uneven punctuation and spelling included: status 3
// gives "clear_tare,Err3 overload" but "set_tare_bykey Err3 overload" without a comma.
TEST_F(ScaleTrace, StatusTextsOfEachCommand)
{
    FakeService service(3002);
    const StatusCase cases[] = {
        {1, "send_zero err,notstable", "clear_tare,disable,Err1,outside of law",
         "set_tare_bykey,disable,Err1,outside of law"},
        {2, "send_zero err,load", "clear_tare,Err2 load", "set_tare_bykey,Err2 load"},
        {3, "send_zero err,overload", "clear_tare,Err3 overload", "set_tare_bykey Err3 overload"},
        {4, nullptr, "clear_tare,Unknow Err", "set_tare_bykey,Unknow Err"},
        {5, nullptr, "clear_tare,Err5 Data err", "set_tare_bykey,Err5 Data err"},
        {-1, "send_zero err=-1", "clear_tare,COM Transfer Err-1", "set_tare_bykey,COM Transfer Err-1"},
        {-2, "send_zero,WGBUS Err-2", "clear_tare,WGBUS Err-2", "set_tare_bykey,WGBUS Err-2"},
        {-3, "send_zero,WGBUS Err-3", "clear_tare,WGBUS Err-3", "set_tare_bykey,WGBUS Err-3"},
        {77, nullptr, "clear_tare,Unknow Err", "set_tare_bykey,Unknow Err"},
    };
    // Turns nullptr into an empty list, which is what taken() gives when nothing was traced.
    auto one = [](const char *t) { return t ? Texts{t} : Texts{}; };
    char buffer[16] = "keep";
    for (const StatusCase &c : cases) {
        SCOPED_TRACE(c.status);
        // The answers must stand in the order of the calls below: zero 0x91, clear 0x94, by key
        // 0x93, preset 0x92. A swapped pair would answer a request with another command's frame.
        service.script({reply(status_reply(0x91, c.status)), reply(status_reply(0x94, c.status)),
                        reply(status_reply(0x93, c.status)), reply(status_reply(0x92, c.status))});
        EXPECT_EQ(send_zero(), c.status);
        EXPECT_EQ(taken(), one(c.send_zero));
        EXPECT_EQ(clear_tare(buffer), c.status);
        EXPECT_EQ(taken(), one(c.clear_tare));
        EXPECT_EQ(set_tare_bykey(buffer), c.status);
        EXPECT_EQ(taken(), one(c.set_tare_bykey));
        // The preset is read from this text. One that is refused, such as "1e400" in a later test,
        // returns 255 without sending a request.
        strcpy(buffer, "1.5");
        EXPECT_EQ(send_pre_tare(buffer), c.status);
        EXPECT_EQ(taken(), Texts{});  // the preset has no texts of its own
        EXPECT_EQ(last_tare_error, c.status);
    }
}

// No FakeService is running here, so the link cannot be made. The tare and zero calls report -8
// and trace "init err"; read_baseinfo and switch_resolution give 255 silently, and read_standard
// gives 255 with a text of its own.
TEST_F(ScaleTrace, LinkFailureTexts)
{
    char buffer[16] = "";
    EXPECT_EQ(send_zero(), -8);
    EXPECT_EQ(clear_tare(buffer), -8);
    EXPECT_EQ(set_tare_bykey(buffer), -8);
    EXPECT_EQ(send_pre_tare(buffer), -8);
    EXPECT_EQ(taken(), Texts(4, "init err"));
    EXPECT_EQ(last_tare_error, -8);
    EXPECT_EQ(read_baseinfo(buffer), 255);
    EXPECT_EQ(switch_resolution(0), 255);
    EXPECT_EQ(taken(), Texts{});
    EXPECT_EQ(read_standard(buffer), 255);
    Texts t = taken();
    ASSERT_EQ(t.size(), 1u);
    // The elapsed time differs from run to run, so the text is matched by pattern. The newline is
    // part of the traced text.
    EXPECT_TRUE(std::regex_match(t[0], std::regex("read_standard conn fail,cost -?[0-9]+ ms!\n")))
        << t[0];
    EXPECT_EQ(send_tare(buffer), -8);
    EXPECT_EQ(taken(), Texts{"init err"});
}

TEST_F(ScaleTrace, ReadStandardTexts)
{
    FakeService service(3002);
    char reading[32];
    {
        // A tare call of another thread, in its call.
        HANDLE in_call = CreateEventA(NULL, TRUE, FALSE, NULL), done = CreateEventA(NULL, TRUE, FALSE, NULL);
        // Holds a tare call open until done is set. in_call tells the main thread that the hold is
        // in place, so read_standard cannot run too early, and the 10 second limits end the waits
        // if a signal never comes.
        std::thread tare([&] {
            calls_held held(SCALE_CALLS, TARE_CALL);
            SetEvent(in_call);
            WaitForSingleObject(done, 10000);
        });
        WaitForSingleObject(in_call, 10000);
        EXPECT_EQ(read_standard(reading), 255);
        SetEvent(done);
        // The thread waits on done, so it must have ended before the handles are closed.
        tare.join();
        CloseHandle(in_call);
        CloseHandle(done);
    }
    EXPECT_EQ(taken(), Texts{"read_standard err ,SetTaring..."});
    EXPECT_EQ(service.requests().size(), 0u);

    std::string no_lf = frame(0x95, "x");
    // Spoils the LF: six header bytes, one data byte at index 6 and CR at 7 put it at index 8.
    no_lf[8] = 'x';
    service.script({reply(no_lf)});
    EXPECT_EQ(read_standard(reading), 255);
    Texts t = taken();
    ASSERT_EQ(t.size(), 1u);  // not the sequence of the other commands
    EXPECT_TRUE(std::regex_match(t[0], std::regex("data error1,cost -?[0-9]+ ms!\n"))) << t[0];

    service.script({reply(reading_reply(0, 0, 0, "1.0", "0"))});
    EXPECT_EQ(read_standard(reading), 240);
    EXPECT_EQ(taken(), Texts{});
}

struct AutoTraceCase {
    const char *text;
    std::vector<Action> answers;
    Texts expected;
};

// A nonzero text leads to a single preset request. Otherwise the weight is read first, and the
// reading decides: net -0.5 with tare 0.5 makes gross 0 and clears the tare, while net 0.5 with
// tare 1 sets it by key. A net of 0.0009 is still treated as not above zero.
TEST_F(ScaleTrace, SendTareTexts)
{
    FakeService service(3002);
    const std::string by_key = "gross_weight!=0 & net_weight>0, set tare by key";
    const std::vector<AutoTraceCase> cases = {
        {"1.5", {reply(status_reply(0x92, 0))}, {"param is not zero,send_pre_tare"}},
        {"1.5", {reply(status_reply(0x92, 3))}, {"param is not zero,send_pre_tare", "send_tare err8"}},
        {"", {reply(reading_reply(0, 0, 0, "1.0", "0")), reply(status_reply(0x93, 0))},
         {"Tare=0, call set_tare_bykey"}},
        {"", {reply(reading_reply(0, 0, 1, "-0.5", "0.5")), reply(status_reply(0x94, 2))},
         {"gross_weight==0,clear tare", "clear_tare,Err2 load", "send_tare err8"}},
        {"", {reply(reading_reply(0, 0, 1, "0.0009", "1"))},
         {"gross_weight!=0 & net_weight<=0, disable set tare"}},
        {"", {reply(reading_reply(0, 0, 1, "0.5", "1")), reply(status_reply(0x93, 0))}, {by_key}},
        {"", {reply(reading_reply(0, 0, 1, "0", "1"))}, {"send_tare err5"}},
        {"", {reply(reading_reply(0, 0, 1, "\xA9\xB3", "1"))}, {"send_tare err7"}},
    };
    for (const AutoTraceCase &c : cases) {
        // Labels the case with its first expected text, so expected must not be empty.
        SCOPED_TRACE(c.expected.front());
        for (const Action &a : c.answers)
            service.script({a});
        char buffer[64] = {};
        strcpy(buffer, c.text);
        send_tare(buffer);
        EXPECT_EQ(taken(), c.expected);
    }
}

TEST_F(ScaleTrace, LastTareErrorKeepsTheLatestFailure)
{
    FakeService service(3002);
    char buffer[16] = "";
    service.script({reply(status_reply(0x94, 3)), reply(status_reply(0x93, 0))});
    EXPECT_EQ(clear_tare(buffer), 3);
    EXPECT_EQ(last_tare_error, 3);
    EXPECT_EQ(set_tare_bykey(buffer), 240);
    EXPECT_EQ(last_tare_error, 3);  // a success leaves it
    EXPECT_EQ(clear_tare(nullptr), 255);
    EXPECT_EQ(last_tare_error, 255);
    // Beyond the range of a double, which ends near 1.8e308, so the preset is refused before any
    // request.
    strcpy(buffer, "1e400");
    EXPECT_EQ(send_pre_tare(buffer), 255);
    EXPECT_EQ(last_tare_error, 255);
    EXPECT_EQ(service.requests().size(), 2u);  // the refused preset sent nothing
    EXPECT_FALSE(tare_call_counted());
}

// Nothing meant for the request may reach a later one: the link goes.
TEST_F(ScaleTrace, ReceiveFailureAmongStrayFramesClosesTheLink)
{
    FakeService service(3002);
    ASSERT_GE(ensure_scale_link(), 1);
    // A 0x93 answer to the 0x94 request below is a stray frame, which clear_tare passes over
    // before it waits for another.
    service.script({reply_split_held(status_reply(0x93, 0), "")});  // the gate: sent
    char buffer[16] = "";
    int result = 0;
    // clear_tare blocks until the connection is reset, so it needs its own thread; result may be
    // read only after the join.
    std::thread tare([&] { result = clear_tare(buffer); });
    ASSERT_TRUE(service.wait_held());
    ASSERT_TRUE(service.wait_peer_read());  // passed over: the next receive waits
    service.release();
    service.reset_all();
    tare.join();
    EXPECT_EQ(result, -9);
    EXPECT_EQ(last_tare_error, -9);
    EXPECT_EQ(scale_link, 0u);
    EXPECT_FALSE(tare_call_counted());
    EXPECT_EQ(taken(), Texts{});
}

TEST_F(ScaleTrace, BytesWaitingBeforeARequestAreDumpedAndDiscarded)
{
    FakeService service(3002);
    ASSERT_GE(ensure_scale_link(), 1);
    ASSERT_TRUE(service.wait_connections(1));
    const std::string late = status_reply(0x91, 3) + status_reply(0x91, 2);
    // The answer, and once it was read two more: a service that answered thrice.
    service.script({reply_each_read({status_reply(0x91, 0), late}), reply(status_reply(0x91, 1))});
    EXPECT_EQ(send_zero(), 240);
    // Makes sure the two late frames were sent before the next request; otherwise that request
    // might find nothing waiting to discard.
    ASSERT_TRUE(service.wait_answered(1));
    EXPECT_EQ(taken(), Texts{});
    // Status 1 comes from the second request's own answer; taking a late frame instead would have
    // given 3 or 2.
    EXPECT_EQ(send_zero(), 1);
    EXPECT_EQ(taken(), (Texts{"dump:" + late, "send_zero err,notstable"}));
    const std::string request = frame(0x91, "");
    // The discarded bytes appear only as a dump, so wire holds just the two requests and their
    // answers.
    EXPECT_EQ(wire, (Texts{"sent:" + request, "received:" + status_reply(0x91, 0),
                           "sent:" + request, "received:" + status_reply(0x91, 1)}));
    // Discarding keeps the connection, unlike the receive failure in the test before.
    EXPECT_EQ(service.connections(), 1);
}

}  // namespace
