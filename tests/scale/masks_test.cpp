// The scale operations that compute with floating point, called as a Delphi
// or C++Builder host calls them: with overflow, zero-divide and invalid
// unmasked in both units. Nothing may trap, and the host's control words and
// status flags must come back as they were, so that its next instruction
// finds no exception pending.
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "rig/fake_service.h"
#include "rig/host.h"
#include "scale/frames.h"
#include "support/x87.h"

namespace {

// Keeps a fake service that answers 0x95 with next_reading and other commands with status 0 and
// "OK", so a case varies just the buffer or the reading. The test's own control words are taken in
// SetUp and put back after each operation, and again in TearDown, since gtest itself has to run
// under them.
class ScaleMasks : public BothConventions {
protected:
    void SetUp() override
    {
        ASSERT_NE(tarn_dll(), nullptr);
        ASSERT_TRUE(service.wait_connections(1));
        next_reading = reading_reply(0, 0, 1, "0.5", "1.0");
        // The handler reads next_reading anew at each request, so a test changes the answer by
        // assigning it. A request under three bytes has no command byte at offset 2 and gets no
        // answer.
        service.answer_with([](const std::string &request) {
            if (request.size() < 3)
                return silent();
            unsigned char cmd = (unsigned char)request[2];
            if (cmd == 0x95)
                return reply(next_reading);
            return reply(status_reply(cmd, 0, "OK"));
        });
        own = fp_now();
    }
    void TearDown() override { set_fp(own.control, own.mxcsr); }

    // Runs op under the Delphi masks, with the host's own precision flags set
    // when given, and checks what the host finds afterwards.
    void under_delphi_masks(const std::string &what, const std::function<int()> &op,
                            bool host_flags = false)
    {
        SCOPED_TRACE(what);
        // With host_flags the precision flag is already up in MXCSR and in the x87 status word,
        // which shows whether op clears flags that belong to the host.
        set_fp(DELPHI_X87, DELPHI_MXCSR | (host_flags ? MXCSR_PRECISION : 0));
        if (host_flags)
            raise_x87_precision();
        fp_state before = fp_now();
        int result = op();
        fp_state after = fp_now();
        // Comes before the first check, so that nothing gtest computes or prints runs with the
        // exceptions unmasked.
        set_fp(own.control, own.mxcsr);
        EXPECT_TRUE(result == 240 || result == 255 || result == 5 || result == 1 || result == -1 ||
                    result == -2)
            << result;
        EXPECT_EQ(after.control, before.control);  // 0x1332, reserved bit 6 read as 1
        EXPECT_EQ(before.control & ~0x40, DELPHI_X87);
        EXPECT_EQ(after.mxcsr, before.mxcsr) << std::hex << after.mxcsr;
        EXPECT_EQ(after.status & X87_FLAGS, before.status & X87_FLAGS) << std::hex << after.status;
        // Guards the test itself: unless precision, and no other flag, was up in both units, the
        // comparisons above could not show a lost flag.
        if (host_flags) {
            EXPECT_EQ(before.status & X87_FLAGS, X87_PRECISION);
            EXPECT_EQ(before.mxcsr & MXCSR_FLAGS, MXCSR_PRECISION);
        }
    }

    FakeService service{3002};
    fp_state own;
    static std::string next_reading;
};
std::string ScaleMasks::next_reading;

std::vector<std::string> hard_numbers()
{
    // 1e306 is finite but its thousandths, 1e309, exceed a double; 4.9e-324 and 1e-320 are
    // denormal; 2147483.647 and -2147483.649 lie at or just past the ends of 32-bit thousandths.
    // The last text has 1000 digits, too large for a double as an integer, yet its exponent brings
    // it to about -7.8e-101.
    return {"1e350",      "-1e350",    "1e306",      "-1e306",   "1e308",
            "1.7976931348623157e308",  "1e-350",     "-1e-350",  "4.9e-324",
            "1e-320",     "inf",       "-inf",       "nan",      "1e99999999999",
            "1e-99999999999",          "2147483.647", "-2147483.649", "0.0000001",
            "1" + std::string(400, '0'), "0." + std::string(400, '0') + "1",
            std::string(3000, '9') + "." + std::string(3000, '9'),
            "-" + std::string(1000, '7') + "e-1100"};
}

TEST_P(ScaleMasks, PresetsTrapNothingAndLeaveTheHostsState)
{
    for (const std::string &text : hard_numbers())
        for (const char *op : {"send_pre_tare", "send_tare"})
            for (bool host_flags : {false, true})
                under_delphi_masks(std::string(op) + " " + text.substr(0, 40),
                                   [&] {
                                       std::vector<char> buffer(text.size() + 256);
                                       memcpy(buffer.data(), text.c_str(), text.size() + 1);
                                       return call(op, buffer.data());
                                   },
                                   host_flags);
}

TEST_P(ScaleMasks, ReadingsTrapNothingAndLeaveTheHostsState)
{
    std::vector<std::pair<std::string, std::string>> fields;
    for (const std::string &n : hard_numbers()) {
        // A weight field without a point is not taken as a number, so one is appended; "1e350"
        // alone would leave the conversion untried.
        std::string weight = n.find('.') == std::string::npos ? n + "." : n;
        fields.push_back({weight, "0"});
        fields.push_back({"1.0", n});
        // An upper mark instead of a weight: the tare is then formatted on the path that returns
        // -2.
        fields.push_back({"\xA9\xB3", n});
    }
    fields.push_back({"1.0", "1e-50"});  // below single precision
    fields.push_back({"1.0", "1e39"});   // above it
    for (const auto &f : fields)
        for (int flags : {0, 1})
            for (bool host_flags : {false, true}) {
                // The third flag byte is the tare bit. With 1, send_tare computes gross and net
                // before it chooses.
                next_reading = reading_reply(0, 0, flags, f.first, f.second);
                under_delphi_masks("read_standard " + f.first.substr(0, 30) + " P " +
                                       f.second.substr(0, 30),
                                   [&] {
                                       char reading[64] = {};
                                       return call("read_standard", reading);
                                   },
                                   host_flags);
                // send_tare's choice computes with the reading's weights.
                under_delphi_masks("send_tare " + f.first.substr(0, 30) + " P " +
                                       f.second.substr(0, 30),
                                   [&] {
                                       // An empty buffer holds no preset, so send_tare asks for
                                       // the reading first.
                                       char buffer[256] = {};
                                       return call("send_tare", buffer);
                                   },
                                   host_flags);
            }
}

INSTANTIATE_BOTH_CONVENTIONS(ScaleMasks);

}  // namespace
