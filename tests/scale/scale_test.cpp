// The scale operations as a host sees them: the real DLL, both calling
// conventions, and a fake scale service that records every byte.
#include <string.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "rig/fake_service.h"
#include "rig/host.h"
#include "scale/frames.h"

namespace {

// Success and general failure. Other results pass through as they are: -8 when no link or send
// succeeds, -9 for a rejected reply, and the scale's own status.
const int RC_OK = 240, RC_FAIL = 255;

// Puts the real DLL in front of a fake service on port 3002. The service is a member, so it exists
// before SetUp asks for the DLL, whose link is opened at load and counted as connection 1. The
// tests script answers, call an operation by name, then look at the result, the buffer and the
// recorded bytes.
class Scale : public BothConventions {
protected:
    void SetUp() override
    {
        ASSERT_NE(tarn_dll(), nullptr);
        ASSERT_TRUE(service.wait_connections(1));  // opened at load
    }
    FakeService service{3002};

    std::string sent(bool expect_none = false) { return service.new_bytes(expect_none); }
    // The command numbers of the requests since the last look.
    std::string commands_sent()
    {
        std::string cmds;
        // One character for each request, in order, so a whole exchange compares as a string such
        // as "\x95\x93". A request too short to hold a command number shows as '?'.
        for (const std::string &r : service.new_requests(true))
            cmds += r.size() > 2 ? r[2] : '?';
        return cmds;
    }
};

const std::string UPPER = "\xA9\xB3\xA9\xA5\xA9\xB7", LOWER = "\xA9\xBB\xA9\xA5\xA9\xBF";
// A std::string, since a NUL inside a plain literal would end the text when it is joined to the
// others.
const std::string NUL(1, '\0');
const std::string ok_0x93 = status_reply(0x93, 0, "OK93");
const std::string ok_0x94 = status_reply(0x94, 0, "OK94");

// --- Requests --------------------------------------------------------------

struct RequestCase {
    const char *what;
    std::function<int(Scale &, char *)> run;
    std::string answer;  // empty: none awaited
    std::string request;
};

TEST_P(Scale, SendsEachRequestByteForByte)
{
    // The length field counts the whole frame: six header bytes, the payload and CR LF, so 8
    // without a payload and 12 for the preset. 1.5 travels as 1500 thousandths, 0x5DC, low byte
    // first: DC 05 00 00. switch_resolution sends the low 16 bits of its argument, so 0x12345
    // becomes 45 23 and -1 becomes FF FF.
    const std::vector<RequestCase> cases = {
        {"read_baseinfo", [](Scale &s, char *b) { return s.call("read_baseinfo", b); },
         frame(0x90, "\x01" + std::string(64, 'i')),
         bytes({0x02, 0x00, 0x90, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x0D, 0x0A})},
        {"send_zero", [](Scale &s, char *) { return s.call("send_zero"); },
         status_reply(0x91, 0), bytes({0x02, 0x00, 0x91, 0x08, 0x00, 0x00, 0x0D, 0x0A})},
        {"send_pre_tare 1.5",
         [](Scale &s, char *b) { strcpy(b, "1.5"); return s.call("send_pre_tare", b); },
         status_reply(0x92, 0),
         bytes({0x02, 0x00, 0x92, 0x0C, 0x00, 0x00, 0xDC, 0x05, 0x00, 0x00, 0x0D, 0x0A})},
        {"set_tare_bykey", [](Scale &s, char *b) { return s.call("set_tare_bykey", b); }, ok_0x93,
         bytes({0x02, 0x00, 0x93, 0x08, 0x00, 0x00, 0x0D, 0x0A})},
        {"clear_tare", [](Scale &s, char *b) { return s.call("clear_tare", b); }, ok_0x94,
         bytes({0x02, 0x00, 0x94, 0x08, 0x00, 0x00, 0x0D, 0x0A})},
        {"read_standard", [](Scale &s, char *b) { return s.call("read_standard", b); },
         reading_reply(0, 0, 0, "1.0", "0"),
         bytes({0x02, 0x00, 0x95, 0x08, 0x00, 0x00, 0x0D, 0x0A})},
        {"switch_resolution 1", [](Scale &s, char *) { return s.call("switch_resolution", 1); },
         "", bytes({0x02, 0x00, 0x96, 0x0A, 0x00, 0x00, 0x01, 0x00, 0x0D, 0x0A})},
        {"switch_resolution 0x12345",
         [](Scale &s, char *) { return s.call("switch_resolution", 0x12345); }, "",
         bytes({0x02, 0x00, 0x96, 0x0A, 0x00, 0x00, 0x45, 0x23, 0x0D, 0x0A})},
        {"switch_resolution -1", [](Scale &s, char *) { return s.call("switch_resolution", -1); },
         "", bytes({0x02, 0x00, 0x96, 0x0A, 0x00, 0x00, 0xFF, 0xFF, 0x0D, 0x0A})},
    };
    for (const RequestCase &c : cases) {
        SCOPED_TRACE(c.what);
        // switch_resolution returns after its send without waiting for a reply, so nothing is
        // scripted for it.
        if (!c.answer.empty())
            service.script({reply(c.answer)});
        char buffer[256] = {};
        EXPECT_EQ(c.run(*this, buffer), RC_OK);
        EXPECT_EQ(sent(), c.request);
    }
    // All the operations share the link opened at load.
    EXPECT_EQ(service.connections(), 1);
}

// --- Reply validation --------------------------------------------------------

struct ReplyCase {
    const char *what;
    Action answer;
    int send_zero;
};

TEST_P(Scale, AcceptsOnlyAWholeReplyOfItsOwnCommand)
{
    const std::string ok = status_reply(0x91, 0);
    std::string odd_head = ok;
    // Bytes 0, 1 and 5 of the head are not compared, so a reply that differs there is still taken.
    odd_head[0] = '\x7F', odd_head[1] = '\x7F', odd_head[5] = '\x7F';
    std::string long_field = ok, no_cr = ok, no_lf = ok, other_cmd = ok, short_head = ok,
                long_head = ok;
    // The frame has 10 bytes. Announcing 11 makes the library wait for one more, and the close of
    // the link ends that wait.
    long_field[3] = 11;
    // In this 10-byte frame, bytes 8 and 9 are CR and LF.
    no_cr[8] = 'x';
    no_lf[9] = 'x';
    other_cmd[2] = '\x92';
    other_cmd[3] = 11;  // a stray frame whose last byte never comes
    short_head[3] = 7;  // no frame is shorter than its header and CR LF
    long_head[3] = 0x01, long_head[4] = 0x01;  // 257: longer than any frame
    // The status is the 16-bit number in bytes 6-7, sign included. In an 8-byte frame those bytes
    // are CR LF, 0x0A0D, hence 2573. The doubled reply also checks the case after it: its second
    // frame carries status 3, which must not be taken as the answer to the next send_zero.
    const std::vector<ReplyCase> cases = {
        {"valid", reply(ok), RC_OK},
        {"any frame_head and reserved", reply(odd_head), RC_OK},
        {"status 0x00F0 is returned as it came", reply(status_reply(0x91, 0xF0)), 240},
        {"status -2", reply(status_reply(0x91, -2)), -2},
        {"status 5", reply(status_reply(0x91, 5)), 5},
        {"8 bytes: CR LF read as the status", reply(frame(0x91, "")), 2573},
        {"length field beyond what came, then the link closed", reply_then_close(long_field),
         -9},
        {"another command cut short, then the link closed", reply_then_close(other_cmd), -9},
        {"a head of length 7", reply(short_head), -9},
        {"a head of length 257", reply(long_head), -9},
        {"no CR", reply(no_cr), -9},
        {"no LF", reply(no_lf), -9},
        {"one byte, then the link closed", reply_then_close("\x02"), -9},
        {"two bytes CR LF, then the link closed", reply_then_close("\r\n"), -9},
        {"a doubled reply in one receive", reply(ok + status_reply(0x91, 3)), RC_OK},
        {"after another command's frame in one receive", reply(status_reply(0x93, 2) + ok),
         RC_OK},
    };
    for (const ReplyCase &c : cases) {
        SCOPED_TRACE(c.what);
        service.script({c.answer});
        EXPECT_EQ(call("send_zero"), c.send_zero);
    }
}

struct ReceivesCase {
    const char *what;
    std::vector<std::string> receives;  // each one receive of the library's
};

// A stream owes no frame boundaries: a reply in any number of receives, or
// in one with other frames, is read as its head announces it.
TEST_P(Scale, ReadsAReplyWhateverTheReceivesItComesIn)
{
    // The wanted reply has status 3 and the stray frame 0, so a result taken from the wrong frame
    // shows.
    const std::string ok = status_reply(0x91, 3), stray = status_reply(0x93, 0, "OK93");
    std::vector<std::string> byte_by_byte;
    for (char b : stray + ok)
        byte_by_byte.push_back(std::string(1, b));
    const std::vector<ReceivesCase> cases = {
        {"the head in two", {ok.substr(0, 3), ok.substr(3)}},
        {"the head whole, then the rest", {ok.substr(0, 6), ok.substr(6)}},
        {"all but the LF", {ok.substr(0, 9), ok.substr(9)}},
        {"a stray frame and the reply's head", {stray + ok.substr(0, 4), ok.substr(4)}},
        {"a stray frame split, the reply after it", {stray.substr(0, 5), stray.substr(5) + ok}},
        {"a stray frame and the reply, byte by byte", byte_by_byte},
    };
    for (const ReceivesCase &c : cases) {
        SCOPED_TRACE(c.what);
        Action a = reply_each_read({});
        a.parts = c.receives;
        service.script({a});
        EXPECT_EQ(call("send_zero"), 3);
    }
    // The reading too, cut in the weight field.
    const std::string reading = reading_reply(0, 0, 1, "1.234", "0.5");
    // The weight field is bytes 9-18 and the tare starts at 19. The first cut falls behind "1."
    // and the second behind the "0" of the tare, so both numbers arrive in two receives.
    Action a = reply_each_read({reading.substr(0, 11), reading.substr(11, 9), reading.substr(20)});
    service.script({a});
    char buffer[32] = {};
    EXPECT_EQ(call("read_standard", buffer), RC_OK);
    // Byte 0 is the flag byte, here 4 for the third flag; the text starts behind it.
    EXPECT_STREQ(buffer + 1, "01.2340P00.5000");
    EXPECT_EQ(service.connections(), 1);
}

TEST_P(Scale, TakesAReplyThatFillsTheWholeBuffer)
{
    // 256 bytes, no NUL: reply_text is bytes 8-255, CR LF included.
    std::string text(246, 'T');
    // Six header bytes, two of status, 246 of text and CR LF make 256, the longest frame accepted.
    service.script({reply(status_reply(0x94, 0, text))});
    char buffer[300];
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(call("clear_tare", buffer), RC_OK);
    // The 248 bytes behind the status are copied and no NUL is added, so byte 248 keeps its x. A
    // host that reads the buffer as a string must have cleared it first.
    EXPECT_EQ(std::string(buffer, 248), text + "\r\n");
    EXPECT_EQ(buffer[248], 'x');
}

TEST_P(Scale, ReadBaseinfoCopies64BytesOnlyOnSuccess)
{
    std::string info;
    // The values 1 to 64 hold no NUL but do include CR and LF, so a copy that stopped at either
    // would come out short.
    for (int i = 0; i < 64; ++i)
        info += (char)(i + 1);
    // One answer for each of the four calls below. Byte 6 must be 1 for success; 0 fails, and so
    // does the CR that stands there in an 8-byte frame, although it is not zero.
    service.script({reply(frame(0x90, "\x01" + info)), reply(frame(0x90, NUL + info)),
                    reply(frame(0x90, "\x01\x41")), reply(frame(0x90, ""))});
    char buffer[80];
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(call("read_baseinfo", buffer), RC_OK);
    EXPECT_EQ(std::string(buffer, 64), info);
    EXPECT_EQ(buffer[64], 'x');

    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(call("read_baseinfo", buffer), RC_FAIL);  // byte 6 is 0
    EXPECT_EQ(std::string(buffer, 80), std::string(80, 'x'));

    EXPECT_EQ(call("read_baseinfo", buffer), RC_OK);  // 10 bytes: A, CR LF, zeros
    // The 64 bytes start at byte 7 and run past the end of this short frame. The rest is zeros,
    // not the info of the first reply, so nothing of an earlier receive reaches the host.
    EXPECT_EQ(std::string(buffer, 64), "A\r\n" + std::string(61, '\0'));

    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(call("read_baseinfo", buffer), RC_FAIL);  // 8 bytes: byte 6 is CR
    EXPECT_EQ(std::string(buffer, 80), std::string(80, 'x'));
}

// --- Stray frames, reconnect and resend --------------------------------------

TEST_P(Scale, PassesOverWholeFramesOfOtherCommands)
{
    // Each frame is a receive of its own: the next is sent once the last was read.
    service.script({reply_each_read(
        {reading_reply(0, 0, 0, "1.0", "0"), status_reply(0x93, 0), status_reply(0x91, 3)})});
    // The status 3 comes from the third frame; the two before it belong to 0x95 and 0x93 and are
    // read and dropped.
    EXPECT_EQ(call("send_zero"), 3);
    EXPECT_EQ(service.connections(), 1);
}

TEST_P(Scale, ReceiveFailureAmongStrayFramesEndsWithoutReconnect)
{
    // The gate after the stray frame marks it sent.
    service.script({reply_split_held(status_reply(0x93, 0), "")});
    int result = 0;
    // The call blocks in its receive while the service holds back, so it needs a thread of its
    // own.
    std::thread zero([&] { result = call("send_zero"); });
    // The order matters. The stray frame has to be sent and read before the reset, so that the
    // reset hits the second receive. A reset before anything was read would lead to a new link and
    // a resend instead.
    ASSERT_TRUE(service.wait_held());
    ASSERT_TRUE(service.wait_peer_read());  // passed over: the next receive waits
    service.release();
    service.reset_all();  // the receive after the stray frame fails
    zero.join();
    // A reply that breaks off after something was read counts as rejected, -9, and the request is
    // not sent again.
    EXPECT_EQ(result, -9);
    Sleep(200);  // a reconnect would come within this
    EXPECT_EQ(service.connections(), 1);  // no reconnect
}

struct DropCase {
    const char *what;
    Action drop;
};

TEST_P(Scale, ResendsTheSameRequestOnANewLinkAfterCloseOrReset)
{
    for (const DropCase &c : {DropCase{"close", close_connection()},
                              DropCase{"reset", reset_connection()}}) {
        SCOPED_TRACE(c.what);
        int before = service.connections();
        // The first request uses up the drop and its resend gets the reply. Both must carry the
        // same bytes.
        service.script({c.drop, reply(ok_0x94)});
        char buffer[16] = {};
        EXPECT_EQ(call("clear_tare", buffer), RC_OK);
        EXPECT_EQ(std::string(buffer), "OK94\r\n");  // no NUL in the text: CR LF too
        EXPECT_EQ(service.connections(), before + 1);
        std::vector<std::string> r = service.requests();
        ASSERT_GE(r.size(), 2u);
        EXPECT_EQ(r.back(), bytes({0x02, 0x00, 0x94, 0x08, 0x00, 0x00, 0x0D, 0x0A}));
        EXPECT_EQ(r[r.size() - 2], r.back());
        // Connections count from 0, so the number taken before the call is the index of the new
        // link. It must carry the request once and nothing else.
        EXPECT_EQ(service.received(before), r.back());
    }
}

TEST_P(Scale, GivesUpAfterThreeSendsOfOneRequest)
{
    // Each request is met with a close, so the three sends need the link opened at load and two
    // more.
    service.set_default(close_connection());
    EXPECT_EQ(call("send_zero"), -8);
    std::vector<std::string> r = service.requests();
    EXPECT_EQ(r, std::vector<std::string>(3, bytes({0x02, 0x00, 0x91, 0x08, 0x00, 0x00, 0x0D,
                                                     0x0A})));
    EXPECT_EQ(service.connections(), 3);

    // The last link was closed too; the next call opens a new one.
    service.set_default(reply(status_reply(0x91, 0)));
    EXPECT_EQ(call("send_zero"), RC_OK);
    EXPECT_EQ(service.connections(), 4);
}

TEST_P(Scale, SwitchResolutionResendsAfterAFailedSend)
{
    service.reset_all();
    // Without this wait the send could still succeed on the dying link. As no reply is awaited,
    // the call would then report success and the request would be lost.
    ASSERT_TRUE(service.wait_peer_gone());  // the reset has reached the library's end
    EXPECT_EQ(call("switch_resolution", 7), RC_OK);
    // The call does not wait for the service, so the test has to before it reads what arrived.
    ASSERT_TRUE(service.wait_requests(1));
    EXPECT_EQ(service.connections(), 2);
    EXPECT_EQ(service.received(1), bytes({0x02, 0x00, 0x96, 0x0A, 0x00, 0x00, 0x07, 0x00, 0x0D,
                                          0x0A}));
}

// One convention is enough for the one test that waits out the 10 s.
TEST(ScaleSilence, SlowResendsAfterTenSecondsOfSilence)
{
    // The service has to listen before the DLL is asked for, since the link is opened at load.
    FakeService service(3002);
    ASSERT_NE(tarn_dll(), nullptr);
    service.script({silent(), reply(status_reply(0x91, 0))});
    DWORD start = GetTickCount();
    EXPECT_EQ(call(Conv::Cdecl, "send_zero"), RC_OK);
    DWORD took = GetTickCount() - start;
    printf("send_zero, resent after a silence: %lu ms\n", (unsigned long)took);
    EXPECT_GE(took, 9900u);  // the receive waited 10 s of the real clock
    // A second silence would bring the total to 20 s, so this bound shows that the resend was
    // answered at once.
    EXPECT_LT(took, 20000u);
    EXPECT_EQ(service.connections(), 2);
    EXPECT_EQ(service.received(1), service.received(0));
    EXPECT_EQ(service.received(1), frame(0x91, ""));
}

// --- read_standard -----------------------------------------------------------


struct ReadingCase {
    const char *what;
    std::string answer;
    int result;
    std::string written;  // from byte 0; empty: the buffer is untouched
};

TEST_P(Scale, FormatsTheReading)
{
    // The flag byte takes bit 1 from byte 6, bit 0 from byte 7 and bit 2 from byte 8, each only
    // when that byte is exactly 1: flags 1 0 1 give 6. Weight and tare are padded to seven
    // characters with four decimals and joined by P, 15 characters at most. "-10.0000P00.0000" has
    // 16 and is refused. The tare goes through single precision, so 2.00005 shows as 2.0000 for
    // the weight and 2.0001 for the tare.
    const std::vector<ReadingCase> cases = {
        {"flags 1 0 1", reading_reply(1, 0, 1, "1.234", "0.5"), RC_OK,
         "\x06" "01.2340P00.5000" + NUL},
        {"flag byte 7", reading_reply(0, 1, 0, "1.0", "0"), RC_OK, "\x01" "01.0000P00.0000" + NUL},
        {"all flags", reading_reply(1, 1, 1, "1.0", "0"), RC_OK, "\x07" "01.0000P00.0000" + NUL},
        {"flag bytes of 2 set nothing", reading_reply(2, 2, 2, "1.0", "0"), RC_OK,
         NUL + "01.0000P00.0000" + NUL},
        {"empty tare", reading_reply(0, 0, 0, "12.5", ""), RC_OK, NUL + "12.5000P00.0000" + NUL},
        {"negative weight, blanks first", reading_reply(0, 0, 0, " -0.5", "\t3"), RC_OK,
         NUL + "-0.5000P03.0000" + NUL},
        {"upper mark", reading_reply(0, 0, 0, UPPER, "0.1"), -2, NUL + UPPER + " P00.1000" + NUL},
        {"lower mark", reading_reply(0, 0, 1, LOWER, "0.1"), -1,
         "\x04" + LOWER + " P00.1000" + NUL},
        {"upper mark over lower", reading_reply(0, 0, 0, "\xA9\xBB\xA9\xB3", "0"), -2,
         NUL + UPPER + " P00.0000" + NUL},
        {"point over mark", reading_reply(0, 0, 0, "1.5\xA9\xB3", "0"), RC_OK,
         NUL + "01.5000P00.0000" + NUL},
        // An empty text: a host that reads it must not find an earlier one.
        {"no point, no mark", reading_reply(0, 0, 1, "0", "5"), RC_OK, "\x04" + NUL},
        {"8 bytes: an empty weight field", frame(0x95, ""), RC_OK, NUL + NUL},
        {"tare through single precision", reading_reply(0, 0, 0, "2.00005", "2.00005"), RC_OK,
         NUL + "02.0000P02.0001" + NUL},
        {"no hexadecimal or words", reading_reply(0, 0, 0, "1.0", "0x10"), RC_OK,
         NUL + "01.0000P00.0000" + NUL},
        {"inf reads as 0", reading_reply(0, 0, 0, "1.0", "inf"), RC_OK,
         NUL + "01.0000P00.0000" + NUL},
        {"15 characters fit", reading_reply(0, 0, 0, "99.9999", "-9.9999"), RC_OK,
         NUL + "99.9999P-9.9999" + NUL},
        {"16 characters do not", reading_reply(0, 0, 0, "-10.0", "0"), RC_FAIL, ""},
        {"a huge weight", reading_reply(0, 0, 0, "1.0e300", "0"), RC_FAIL, ""},
        {"a huge tare", reading_reply(0, 0, 0, "1.0", "1e300"), RC_FAIL, ""},
        {"a tare beyond single precision", reading_reply(0, 0, 0, "1.0", "1e39"), RC_FAIL, ""},
        {"a mark with a long tare", reading_reply(0, 0, 0, UPPER, "-10"), RC_FAIL, ""},
        {"a rejected reply", frame(0x95, "\x01").substr(0, 8) + "\r\n", RC_FAIL, ""},
    };
    for (const ReadingCase &c : cases) {
        SCOPED_TRACE(c.what);
        service.script({reply(c.answer)});
        char buffer[32];
        memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(call("read_standard", buffer), c.result);
        // All 32 bytes are compared, so a refused reading must not even have written its flag
        // byte, and a good one nothing behind its NUL.
        std::string expected = c.written + std::string(32 - c.written.size(), 'x');
        EXPECT_EQ(std::string(buffer, 32), expected);
    }
}

TEST_P(Scale, ReadStandardRefusesWhileATareRequestIsOutstanding)
{
    // The second answer is for the reading at the end, after the tare is done.
    service.script({held(reply(ok_0x93)), reply(reading_reply(0, 0, 0, "1.0", "0"))});
    char tare_buffer[16] = {};
    int tare_result = 0;
    std::thread tare([&] { tare_result = call("set_tare_bykey", tare_buffer); });
    // Once the request has arrived, the tare is known to be outstanding. Without this wait the
    // reading could run first and succeed.
    ASSERT_TRUE(service.wait_requests(1));
    char reading[32];
    memset(reading, 'x', sizeof reading);
    EXPECT_EQ(call("read_standard", reading), RC_FAIL);
    EXPECT_EQ(std::string(reading, 32), std::string(32, 'x'));
    service.release();  // the tare's answer
    tare.join();
    EXPECT_EQ(tare_result, RC_OK);
    // The refusal comes from the library itself: the service has seen the tare request alone.
    EXPECT_EQ(service.requests().size(), 1u);  // the refused reading sent nothing

    EXPECT_EQ(call("read_standard", reading), RC_OK);  // the flag is down again
    EXPECT_EQ(std::string(reading + 1), "01.0000P00.0000");
}

// --- Tare commands -------------------------------------------------------------

const int CLEAR = 1 << 30, REFUSED = CLEAR + 1;

// CLEAR and REFUSED lie outside the preset values used here, so one column can hold a value or an
// outcome.
struct PresetCase {
    const char *text;
    int value;  // pre_tare_value sent, or CLEAR (0x94 instead) or REFUSED (nothing)
};

std::string le32(int v)
{
    // The shift is done unsigned so that a negative value keeps its upper bits: -999 is 0xFFFFFC19
    // and travels as 19 FC FF FF.
    return le16(v & 0xFFFF) + le16((unsigned)v >> 16);
}

TEST_P(Scale, ConvertsThePresetToThousandths)
{
    // A preset that comes to 0 thousandths clears the tare with 0x94 instead of presetting 0. That
    // includes 0.0009 and text that is no number. A value beyond 32 bits is refused before
    // anything is sent.
    const PresetCase cases[] = {
        {"1.2345", 1234},  {"1.005", 1005},        {"1.5", 1500},
        {"-1", -999},      {" \t+2.5e-1kg", 250},  {"2147483.647", 2147483647},
        {"0.0009", CLEAR}, {"0.0004", CLEAR},      {"abc", CLEAR},
        {"0x10", CLEAR},   {"nan", CLEAR},         {"inf", CLEAR},
        {"", CLEAR},       {"1e12", REFUSED},      {"1e400", REFUSED},
        {"-1e400", REFUSED}, {"2147483.648", REFUSED},
    };
    for (const PresetCase &c : cases) {
        SCOPED_TRACE(c.text);
        std::string request;
        if (c.value == CLEAR) {
            service.script({reply(ok_0x94)});
            request = frame(0x94, "");
        } else if (c.value != REFUSED) {
            service.script({reply(status_reply(0x92, 0, "OK92"))});
            request = frame(0x92, le32(c.value));
        }
        char buffer[32] = {};
        strcpy(buffer, c.text);
        EXPECT_EQ(call("send_pre_tare", buffer), c.value == REFUSED ? RC_FAIL : RC_OK);
        // A refused preset must send nothing, and the flag tells the service to expect that.
        EXPECT_EQ(sent(c.value == REFUSED), request);
    }
}

struct TareCase {
    const char *op;
    std::string answer;
    int result;
    std::string buffer_after;  // the buffer held "12.5", NUL, then x
};

TEST_P(Scale, ReportsTheScaleStatusAndCopiesTheReplyText)
{
    const std::string before = "12.5" + NUL + "xxx";
    std::string no_cr_0x93 = status_reply(0x93, 0);
    no_cr_0x93[8] = 'x';
    // Only status 0 copies text. The copy stops at a NUL without writing it, so "AB" over "12.5"
    // leaves "AB.5", and a reply without text copies its CR LF. Any other status is returned as it
    // came and the buffer keeps the host's preset.
    const std::vector<TareCase> cases = {
        {"clear_tare", status_reply(0x94, 0), RC_OK, "\r\n.5" + NUL + "xxx"},
        {"clear_tare", status_reply(0x94, 0, "AB" + NUL + "zz"), RC_OK, "AB.5" + NUL + "xxx"},
        {"set_tare_bykey", status_reply(0x93, 0, "12345678"), RC_OK, "12345678"},
        {"clear_tare", frame(0x94, ""), 2573, before},
        {"clear_tare", status_reply(0x94, 4, "no"), 4, before},
        {"clear_tare", status_reply(0x94, -1), -1, before},
        {"clear_tare", status_reply(0x94, -3), -3, before},
        {"set_tare_bykey", status_reply(0x93, 1), 1, before},
        {"set_tare_bykey", status_reply(0x93, 2), 2, before},
        {"set_tare_bykey", status_reply(0x93, 3), 3, before},
        {"set_tare_bykey", status_reply(0x93, 5), 5, before},
        {"set_tare_bykey", status_reply(0x93, -2), -2, before},
        {"set_tare_bykey", status_reply(0x93, 0x7FFF), 0x7FFF, before},
        {"set_tare_bykey", no_cr_0x93, -9, before},
    };
    for (const TareCase &c : cases) {
        SCOPED_TRACE(c.op + (" -> " + std::to_string(c.result)));
        service.script({reply(c.answer)});
        char buffer[16];
        memset(buffer, 'x', sizeof buffer);
        // Five bytes, so the NUL behind "12.5" is there and the x bytes after it show how far a
        // copy ran.
        memcpy(buffer, "12.5", 5);
        EXPECT_EQ(call(c.op, buffer), c.result);
        EXPECT_EQ(std::string(buffer, c.buffer_after.size()), c.buffer_after);
    }

    // A preset whose value the scale refuses (status 4).
    char preset[16] = "2.5";
    service.script({reply(status_reply(0x92, 4))});
    EXPECT_EQ(call("send_pre_tare", preset), 4);
    EXPECT_STREQ(preset, "2.5");
}

// --- send_tare -------------------------------------------------------------------

struct AutoCase {
    const char *what;
    const char *text;
    std::vector<Action> answers;
    int result;
    std::string commands;  // the cmd_no of each request, in order
    std::string buffer;    // the start of the buffer afterwards
};

std::string reading(int tare_bit, const std::string &weight, const std::string &tare)
{
    // The first two flags stay 0; the third tells send_tare whether a tare is set.
    return reading_reply(0, 0, tare_bit, weight, tare);
}

TEST_P(Scale, SendTareChoosesByTheTableAndReportsInTheBuffer)
{
    const std::string tare_ok = ok_0x93, clear_ok = ok_0x94;
    std::string no_lf_0x93 = tare_ok;
    // Breaks the final LF, so the answer to set_tare_bykey is rejected with -9 after a good
    // reading.
    no_lf_0x93.back() = 'x';
    // Without a tare a usable reading leads to set_tare_bykey. With one, gross is weight plus tare
    // in thousandths: -0.5 and 0.5 make 0 and clear it; 0.0009 is net 0 and is refused with 1;
    // 0.0010 is net 1 and goes by key. A reading without a usable number gives 5. A negative
    // result comes back as its low byte, -9 as 247, while the buffer gets "-9". So -16 becomes
    // 240, which is success, and the buffer stays as it was.
    const std::vector<AutoCase> cases = {
        {"a preset goes to send_pre_tare", "1.5", {reply(status_reply(0x92, 0, "PRE"))}, RC_OK,
         "\x92", "PRE"},
        {"preset 0 reads", "0", {reply(reading(0, "1.0", "0")), reply(tare_ok)}, RC_OK,
         "\x95\x93", "OK93"},
        {"preset 0.0004 reads", "0.0004", {reply(reading(0, "1.0", "0")), reply(tare_ok)}, RC_OK,
         "\x95\x93", "OK93"},
        {"abc reads", "abc", {reply(reading(0, "1.0", "0")), reply(tare_ok)}, RC_OK, "\x95\x93",
         "OK93"},
        {"empty reads", "", {reply(reading(0, "1.0", "0")), reply(tare_ok)}, RC_OK, "\x95\x93",
         "OK93"},
        {"no tare: by key, whatever the weight", "", {reply(reading(0, "-0.5", "0")),
         reply(tare_ok)}, RC_OK, "\x95\x93", "OK93"},
        {"no tare, no number: by key", "", {reply(reading(0, "0", "0")), reply(tare_ok)}, RC_OK,
         "\x95\x93", "OK93"},
        {"gross 0: clear", "", {reply(reading(1, "-0.5", "0.5")), reply(clear_ok)}, RC_OK,
         "\x95\x94", "OK94"},
        {"gross 1000, net 0: refused", "", {reply(reading(1, "0.0009", "1.0"))}, 1, "\x95",
         "1" + NUL},
        {"net 1: by key", "", {reply(reading(1, "0.0010", "1.0")), reply(tare_ok)}, RC_OK,
         "\x95\x93", "OK93"},
        {"-10.0000 is cut by position", "", {reply(reading(1, "-10.0", "10.0"))}, 1, "\x95",
         "1" + NUL},
        {"18 characters fit the scratch", "", {reply(reading(1, "-100.0", "-10.0"))}, 1,
         "\x95", "1" + NUL},
        {"19 characters do not", "", {reply(reading(1, "-100.0", "-100.0"))}, 5, "\x95",
         "5" + NUL},
        {"a huge weight", "", {reply(reading(0, "1.0e300", "0"))}, 5, "\x95", "5" + NUL},
        {"tare, no point", "", {reply(reading(1, "0", "0"))}, 5, "\x95", "5" + NUL},
        {"a mark", "", {reply(reading(1, UPPER, "0"))}, 5, "\x95", "5" + NUL},
        // A reading cut short waits out its receive: on a moved clock in
        // deadline_test.cpp.
        {"by key rejected: 247", "", {reply(reading(0, "1.0", "0")), reply(no_lf_0x93)},
         247, "\x95\x93", "-9" + NUL},
        {"clear with status -1: 255", "", {reply(reading(1, "-0.5", "0.5")),
         reply(status_reply(0x94, -1))}, 255, "\x95\x94", "-1" + NUL},
        {"by key with status 1", "", {reply(reading(0, "1.0", "0")),
         reply(status_reply(0x93, 1))}, 1, "\x95\x93", "1" + NUL},
        {"by key with status 5", "", {reply(reading(0, "1.0", "0")),
         reply(status_reply(0x93, 5))}, 5, "\x95\x93", "5" + NUL},
        {"status -16 counts as success", "", {reply(reading(0, "1.0", "0")),
         reply(status_reply(0x93, -16, "ZZ"))}, RC_OK, "\x95\x93", NUL + "xxx"},
        {"preset with status -2: 254", "2", {reply(status_reply(0x92, -2))}, 254, "\x92",
         "-2" + NUL},
        {"by key, link lost for good: 248", "", {reply(reading(0, "1.0", "0")),
         close_connection(), close_connection(), close_connection()}, 248, "\x95\x93\x93"
         "\x93", "-8" + NUL},
        {"an overflowing preset is refused", "1e12", {}, 255, "", "255" + NUL},
    };
    for (const AutoCase &c : cases) {
        SCOPED_TRACE(c.what);
        // The actions are queued one by one, each for one request. The case of the lost link needs
        // three closes, as its command is sent three times.
        for (const Action &a : c.answers)
            service.script({a});
        char buffer[64];
        memset(buffer, 'x', sizeof buffer);
        strcpy(buffer, c.text);
        EXPECT_EQ(call("send_tare", buffer), c.result);
        EXPECT_EQ(commands_sent(), c.commands);  // in order: a reading comes first
        // Only the start is compared, since a copied reply text is followed by its CR LF and the
        // old bytes.
        EXPECT_EQ(std::string(buffer, c.buffer.size()), c.buffer);
    }
}

// --- Arguments and links --------------------------------------------------------

TEST_P(Scale, NullBuffersAreRefusedWithNothingSent)
{
    for (const char *op : {"read_baseinfo", "read_standard", "clear_tare", "set_tare_bykey",
                           "send_pre_tare", "send_tare"}) {
        SCOPED_TRACE(op);
        EXPECT_EQ(call(op, (const void *)nullptr), RC_FAIL);
    }
    EXPECT_EQ(commands_sent(), "");
    // A refused null must not cost the link either.
    EXPECT_EQ(service.connections(), 1);
}

// Has no service member, so the DLL finds nothing to connect to when it loads.
class ScaleDown : public BothConventions {
protected:
    void SetUp() override { ASSERT_NE(tarn_dll(), nullptr); }  // nothing listens on 3002
};

TEST_P(ScaleDown, EveryOperationFailsAtOnceAndTouchesNoBuffer)
{
    char buffer[16];
    memset(buffer, 'x', sizeof buffer);
    // send_zero and the tare commands report the missing link as -8, the reads and
    // switch_resolution as 255.
    EXPECT_EQ(call("send_zero"), -8);
    EXPECT_EQ(call("clear_tare", buffer), -8);
    EXPECT_EQ(call("set_tare_bykey", buffer), -8);
    EXPECT_EQ(call("read_baseinfo", buffer), RC_FAIL);
    EXPECT_EQ(call("read_standard", buffer), RC_FAIL);
    EXPECT_EQ(call("switch_resolution", 1), RC_FAIL);
    EXPECT_EQ(std::string(buffer, 16), std::string(16, 'x'));
    for (const char *text : {"", "0", "1.5"}) {
        SCOPED_TRACE(text);
        strcpy(buffer, text);
        EXPECT_EQ(call("send_pre_tare", buffer), -8);
        // send_pre_tare leaves the preset in place, so the same buffer goes on to send_tare, which
        // writes its result over it. Here send_tare returns -8 itself, not 248 as when the link is
        // lost after a reading.
        EXPECT_STREQ(buffer, text);
        EXPECT_EQ(call("send_tare", buffer), -8);
        EXPECT_STREQ(buffer, "-8");
    }

    // Once the service listens, the next call opens the link.
    FakeService service(3002);
    service.script({reply(status_reply(0x91, 0))});
    EXPECT_EQ(call("send_zero"), RC_OK);
    // The calls that failed before left nothing behind that keeps a new link from opening.
    EXPECT_EQ(service.connections(), 1);
}

// Runs each TEST_P of the fixture once per calling convention.
INSTANTIATE_BOTH_CONVENTIONS(Scale);
INSTANTIATE_BOTH_CONVENTIONS(ScaleDown);

}  // namespace
