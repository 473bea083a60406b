// scale-sim's model: the frames it answers with and the refusals of a real
// scale, driven without sockets.
#include <string.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "scale_model.h"

namespace {

std::string bytes(const Frame &f) { return std::string(f.begin(), f.end()); }

// Sends one request straight into the model and returns its reply, empty when there is none. The
// scale is changed as by a real request, so the order of calls in a test matters; the note is
// dropped.
Frame ask(Scale &s, unsigned char cmd_no, const Frame &payload = {})
{
    Frame request = make_frame(cmd_no, payload);
    std::string note;
    return answer_request(s, request.data(), (int)request.size(), note);
}

// Bytes 6 and 7, low byte first, as a signed 16-bit number, so a negative status keeps its sign.
int status_of(const Frame &reply) { return (int16_t)(reply[6] | (reply[7] << 8)); }

// Low byte first: 1500 is 0x05DC and goes out as DC 05 00 00. The cast to unsigned gives negative
// values their two's complement bytes.
Frame preset_payload(int32_t thousandths)
{
    uint32_t v = (uint32_t)thousandths;
    return {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16),
            (unsigned char)(v >> 24)};
}

// Makes a scale and runs commands parted by ';'. The space after a ';' stays on the next command,
// so apply_command has to accept it. A refused command fails the test, but the rest still run.
Scale with(const std::string &commands)
{
    Scale s;
    std::string message;
    size_t start = 0;
    while (start < commands.size()) {
        size_t end = commands.find(';', start);
        if (end == std::string::npos)
            end = commands.size();
        EXPECT_TRUE(apply_command(s, commands.substr(start, end - start), message)) << message;
        start = end + 1;
    }
    return s;
}

// A 31-byte reading leaves 23 bytes here: three flags (stable, at zero, tare), then net weight and
// tare in 10 bytes each.
std::string reading_fields(const Frame &reply)  // bytes 6 to the CR LF
{
    return std::string(reply.begin() + 6, reply.end() - 2);
}

// Pads with zero bytes to the 10 of a weight field; text must not be longer than that.
std::string field(const char *text) { return std::string(text) + std::string(10 - strlen(text), '\0'); }

TEST(ScaleModel, ReadingCarriesFlagsNetAndTareInFourDecimals)
{
    Scale s = with("load 1.2345");
    Frame reply = ask(s, 0x95);
    ASSERT_EQ(reply.size(), 31u);
    // Bytes 3 and 4 are the length of the whole frame, low byte first: 0x1F is 31.
    EXPECT_EQ(bytes(Frame(reply.begin(), reply.begin() + 6)), std::string("\x02\x00\x95\x1F\x00\x00", 6));
    // The load shows rounded to the step of 0.005: 1.2345 is 246.9 steps, so 247 steps or 1.2350.
    EXPECT_EQ(reading_fields(reply), std::string("\x01\x00\x00", 3) + field("1.2350") + field("0.0000"));
    EXPECT_EQ(bytes(Frame(reply.end() - 2, reply.end())), "\r\n");
}

TEST(ScaleModel, FlagBytesSayStableAtZeroAndTareInEffect)
{
    struct Case {
        const char *commands;
        unsigned char stable, zero, tare;
    } cases[] = {
        {"remove", 1, 1, 0},
        {"unstable", 0, 1, 0},
        {"load 0.5", 1, 0, 0},
        {"load 0.5; unstable 2", 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.commands);
        Scale s = with(c.commands);
        Frame reply = ask(s, 0x95);
        EXPECT_EQ(reply[6], c.stable);
        EXPECT_EQ(reply[7], c.zero);
        EXPECT_EQ(reply[8], c.tare);
    }
    Scale s = with("load 0.5");
    ASSERT_EQ(status_of(ask(s, 0x93)), TARE_OK);
    Frame reply = ask(s, 0x95);
    EXPECT_EQ(reply[8], 1);
    // The tare took the whole load, so the net is zero and the 0.5 moves to the tare field.
    EXPECT_EQ(reading_fields(reply).substr(3), field("0.0000") + field("0.5000"));
}

TEST(ScaleModel, TimedInstabilityEndsAfterItsRequests)
{
    Scale s = with("unstable 2");
    // The first of the two requests still finds the scale unstable; the second makes it stable
    // again.
    on_request(s);
    EXPECT_FALSE(s.stable);
    on_request(s);
    EXPECT_TRUE(s.stable);
}

// Capacity is 15 and the step 0.005, so ten steps over, 15.050, is the first load to show the
// upper mark. Below zero the range includes -0.3 itself, and one step further shows the lower
// mark.
TEST(ScaleModel, BracketMarksAboveCapacityAndBelowZeroRange)
{
    const std::string upper = field("\xA9\xB3\xA9\xA5\xA9\xB7");
    const std::string lower = field("\xA9\xBB\xA9\xA5\xA9\xBF");
    struct Case {
        const char *commands;
        std::string weight;
    } cases[] = {
        {"load 15.045", field("15.0450")},  // capacity + 9 steps still shows a number
        {"load 15.050", upper},
        {"overload", upper},
        {"load -0.3", field("-0.3000")},   // the zero range reaches 0.3 below zero
        {"load -0.305", lower},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.commands);
        Scale s = with(c.commands);
        EXPECT_EQ(reading_fields(ask(s, 0x95)).substr(3, 10), c.weight);
    }
}

// Zeroing works only within 0.3 of zero on either side, so one step beyond, 0.305, is refused.
TEST(ScaleModel, ZeroRefusesAsARealScale)
{
    struct Case {
        const char *commands;
        int status;
    } cases[] = {
        {"load 0.1", ZERO_OK},
        {"load 0.1; unstable", ZERO_NOT_STABLE},
        {"load 0.305", ZERO_LOAD},
        {"load -0.305", ZERO_LOAD},
        {"overload", ZERO_OVERLOAD},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.commands);
        Scale s = with(c.commands);
        Frame reply = ask(s, 0x91);
        ASSERT_EQ(reply.size(), 10u);
        EXPECT_EQ(status_of(reply), c.status);
        // Success makes the present load the new zero; a refusal leaves the offset at its initial
        // 0. The exact comparison holds because the load is taken over unrounded.
        EXPECT_EQ(s.zero_offset, c.status == ZERO_OK ? s.load : 0.0);
    }
}

TEST(ScaleModel, TareByKeyTakesTheGrossLoadOrRefuses)
{
    struct Case {
        const char *commands;
        int status;
    } cases[] = {
        {"load 0.12", TARE_OK},
        {"load 0.12; unstable", TARE_DISABLED},
        {"remove", TARE_LOAD},
        {"overload", TARE_OVERLOAD},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.commands);
        Scale s = with(c.commands);
        Frame reply = ask(s, 0x93);
        EXPECT_EQ(status_of(reply), c.status);
        // After the status comes the tare as text with its closing zero byte, then CR LF. The 9
        // counts that zero, which a plain literal would lose.
        if (c.status == TARE_OK)
            EXPECT_EQ(bytes(reply).substr(8), std::string("0.1200\0\r\n", 9));
        else
            EXPECT_EQ(reply.size(), 10u);  // no text after a refusal
    }
}

// 15001 is refused although it would round to 15.000, so the limit applies to the value as sent,
// before rounding. 1234 is 246.8 steps and becomes 247, or 1.235. Each case has a fresh scale, so
// a refused tare reads 0.
TEST(ScaleModel, PresetTareWithinCapacityOnly)
{
    struct Case {
        int32_t thousandths;
        int status;
        double tare;
    } cases[] = {
        {1500, TARE_OK, 1.5},
        {15000, TARE_OK, 15.0},
        {15001, TARE_PARAMETER, 0},
        {-999, TARE_PARAMETER, 0},
        {1234, TARE_OK, 1.235},  // rounded to the step
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.thousandths);
        Scale s;
        EXPECT_EQ(status_of(ask(s, 0x92, preset_payload(c.thousandths))), c.status);
        EXPECT_DOUBLE_EQ(s.tare, c.tare);
    }
    Scale s = with("load 2");
    ask(s, 0x92, preset_payload(1500));
    // Command 0x94 clears the tare again, with a load still on the scale.
    ASSERT_EQ(status_of(ask(s, 0x94)), TARE_OK);
    EXPECT_EQ(s.tare, 0.0);
}

TEST(ScaleModel, BaseInfoDescribesTheScale)
{
    Scale s;
    Frame reply = ask(s, 0x90, {0, 0});
    // Six bytes of header, one status byte, 64 of information and CR LF make 73.
    ASSERT_EQ(reply.size(), 73u);
    EXPECT_EQ(reply[6], 1);
    std::string info = bytes(reply).substr(7, 64);
    // The fields stand at fixed offsets and end in a zero byte, so each can be read as a C string
    // from where it starts.
    EXPECT_STREQ(info.c_str(), "TARN SCALE-SIM");
    EXPECT_STREQ(info.c_str() + 32, "15.0000");
    EXPECT_STREQ(info.c_str() + 40, "0.0050");
    EXPECT_STREQ(info.c_str() + 56, "kg");
}

// Resolution 0 shows steps of 0.005 and 1 steps of 0.001. The same load of 1.2341 therefore reads
// 1.2350 first and 1.2340 after the change, which shows that the load itself is kept unrounded.
TEST(ScaleModel, ResolutionChangesTheStepAndHasNoReply)
{
    Scale s = with("load 1.2341");
    EXPECT_EQ(reading_fields(ask(s, 0x95)).substr(3, 10), field("1.2350"));
    EXPECT_TRUE(ask(s, 0x96, {1, 0}).empty());
    EXPECT_EQ(reading_fields(ask(s, 0x95)).substr(3, 10), field("1.2340"));
    EXPECT_EQ(s.resolution, 1);
    EXPECT_TRUE(ask(s, 0x96, {7, 0}).empty());
    EXPECT_EQ(s.resolution, 1);  // only 0 and 1 exist
}

TEST(ScaleModel, StrayFrameIsAWholeFrameOfAnotherCommand)
{
    Scale s;
    for (unsigned char cmd_no : {0x90, 0x95}) {
        Frame stray = stray_frame(s, cmd_no);
        EXPECT_NE(stray[2], cmd_no);
        // The length must be true, so that a reader can skip the stray frame whole and find the
        // real reply behind it.
        EXPECT_EQ((size_t)(stray[3] | (stray[4] << 8)), stray.size());
        EXPECT_EQ(bytes(Frame(stray.end() - 2, stray.end())), "\r\n");
    }
}

// The length field ends at byte 4, so four bytes cannot tell the size yet and give 0, meaning wait
// for more. Bytes that do not begin like a frame give -1 instead, since waiting would not help.
TEST(ScaleModel, RequestLengthFindsWholeFrames)
{
    const unsigned char frame[] = {2, 0, 0x95, 8, 0, 0, 13, 10};
    EXPECT_EQ(request_length(frame, 4), 0);
    EXPECT_EQ(request_length(frame, 8), 8);
    const unsigned char bad[] = {'C', 'M', 'D', ' ', 's'};
    EXPECT_EQ(request_length(bad, 5), -1);
}

// A load that no reading can show (not a number, infinite, beyond what a
// double holds or far past the scale) is refused where it is typed, and the
// load stays as it was.
TEST(ScaleModel, LoadsThatAreNoWeightAreRefused)
{
    // Both ends, -15 and 150, are allowed. For "add" the sum is what counts: 149 would do alone,
    // but 1.5 + 149 = 150.5 is too much. "0x10" is refused for its form, as 16 would be in range.
    struct Case {
        const char *command;
        bool ok;
        double load;  // after the command, from 1.5
    } cases[] = {
        {"load nan", false, 1.5},      {"load NaN", false, 1.5},
        {"load inf", false, 1.5},      {"load -inf", false, 1.5},
        {"load infinity", false, 1.5}, {"load 1e400", false, 1.5},
        {"load -1e400", false, 1.5},   {"load 151", false, 1.5},
        {"load -15.5", false, 1.5},    {"add 1e308", false, 1.5},
        {"add nan", false, 1.5},       {"add 149", false, 1.5},
        {"load 0x10", false, 1.5},     {"load", false, 1.5},
        {"load 150", true, 150},       {"load -15", true, -15},
        {"load 1.2345", true, 1.2345}, {"add -1.5", true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        Scale s = with("load 1.5");
        std::string message;
        EXPECT_EQ(apply_command(s, c.command, message), c.ok) << message;
        EXPECT_DOUBLE_EQ(s.load, c.load);
        // The bare "load" is left out, so only its refusal is checked and not its wording.
        if (!c.ok && std::string(c.command).size() > 4)
            EXPECT_NE(message.find("kg from -15.0000 to 150.0000"), std::string::npos) << message;
    }
    std::vector<ScriptLine> lines;
    std::string error;
    EXPECT_FALSE(parse_script("load 0.5\n@2 load nan\n", lines, error));
    EXPECT_EQ(error, "line 2: load nan: the load is a number of kg from -15.0000 to 150.0000");
}

TEST(ScaleModel, ScriptLinesActAtTheirRequestNumber)
{
    std::vector<ScriptLine> lines;
    std::string error;
    // Blank lines and comments make no entry, which leaves five. A line without '@' gets request
    // 0, and a tab parts the number from the command as well as a space.
    ASSERT_TRUE(parse_script("load 0.002   # drift\r\n\n# a comment\nunstable\n@3 stable\n@4\tload 0.352\nquit\n",
                             lines, error))
        << error;
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].at_request, 0);
    EXPECT_EQ(lines[2].at_request, 3);
    EXPECT_EQ(lines[2].command, "stable");
    EXPECT_EQ(lines[3].at_request, 4);
    EXPECT_EQ(lines[3].command, "load 0.352");

    // Requests count from 1, so "@0" is refused, as is a number with no command after it. The good
    // first line shows that the error names the line at fault.
    for (const char *bad : {"@0 stable\n", "@x stable\n", "@3\n", "weigh 2\n", "load two\n"}) {
        SCOPED_TRACE(bad);
        lines.clear();
        EXPECT_FALSE(parse_script(std::string("stable\n") + bad, lines, error));
        EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    }
}

}  // namespace
