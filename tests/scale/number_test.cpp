// Decimal text to number and the preset tare, straight from the library.
#include <math.h>
#include <stdlib.h>

#include <string>

#include "scale/scale.h"
#include "support/x87.h"

#include <gtest/gtest.h>

namespace {

double number(const std::string &text)
{
    // With TEXT_UNBOUNDED the NUL ends the text; explicit sizes have their own test below.
    return text_to_number(text.c_str(), TEXT_UNBOUNDED);
}

const char *const ordinary_texts[] = {
    "0",       "1",           "-1",         "1.2345",      "1.005",
    "0.0009",  "2.00005",     "12.5",       "-0.5",        "99.9999",
    "-9.9999", "123456789",   "0.1",        "3.14159265358979",
    "1e10",    "2.5E-3",      "-7.25e+2",   "1.7976931348623157e308",
    "4.9e-324", "2147483.647", "  42",      "+8"};

TEST(TextToNumber, OrdinaryDecimalsReadAsTheCRuntimeReadsThem)
{
    for (const char *text : ordinary_texts) {
        SCOPED_TRACE(text);
        // Exact equality, with no tolerance, down to the smallest denormal and up to the largest
        // double.
        EXPECT_EQ(number(text), strtod(text, nullptr));
    }
}

// The calling thread's x87 precision is the host's: 64-bit Windows and MSVC
// hosts run at 53 bits (control word 0x27F).
TEST(TextToNumber, ReadsTheSameWhenTheHostsX87RoundsTo53Bits)
{
    unsigned short before = x87_control();
    set_x87_control(0x27F);
    for (const char *text : ordinary_texts) {
        SCOPED_TRACE(text);
        double expected = strtod(text, nullptr);
        EXPECT_EQ(number(text), expected);
        // Checked after each text, because a changed precision would carry over into the next
        // strtod and hide a difference.
        EXPECT_EQ(x87_control(), 0x27F) << "the host's setting was not given back";
    }
    set_x87_control(before);
}

struct Case {
    std::string text;
    double value;
};

TEST(TextToNumber, ReadsSignDigitsPointAndExponentAndNothingElse)
{
    const std::string zeros(500, '0');
    // An exponent counts only with digits after it, so "1e+" is 1. The 500 leading zeros before
    // 3.25 neither overflow nor use up digits, while "1" followed by them is 1e500 and gives
    // HUGE_VAL. A zero stays 0 whatever its exponent, and the byte A0 is not a blank.
    const Case cases[] = {
        {"", 0},           {"abc", 0},       {"0x10", 0},         {"inf", 0},
        {"-inf", 0},       {"nan", 0},       {"infinity", 0},     {"-", 0},
        {"+", 0},          {".", 0},         {"-.", 0},           {"+-1", 0},
        {"e5", 0},         {".5", 0.5},      {"5.", 5},           {"-.5e1", -5},
        {"1e", 1},         {"1e+", 1},       {"1e-", 1},          {"1ex", 1},
        {"2.5kg", 2.5},    {"1.2.3", 1.2},   {"1,5", 1},          {" \t\n\v\f\r7", 7},
        {"\xA0" "7", 0},   {"0001.500", 1.5}, {"1e0005", 1e5},    {"1e-400", 0},
        {"0e99999999999999999999", 0},     {"0." + zeros + "1", 0},
        {zeros + "3.25", 3.25},            {"1" + zeros, HUGE_VAL},
        {"1e400", HUGE_VAL},               {"-1e400", -HUGE_VAL},
        {"9e99999999999999999999", HUGE_VAL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(number(c.text), c.value);
    }
}

TEST(TextToNumber, KeepsNineteenDigitsAndTheirScale)
{
    // Of 25 digits the first 19 are kept and the other six still count in the scale:
    // 1234567890123456789 times 10^6. In the third text the zeros after the point move the scale
    // but take none of the 19 places. EXPECT_DOUBLE_EQ allows for the last bits.
    EXPECT_DOUBLE_EQ(number("1234567890123456789012345"), 1.234567890123456789e24);
    EXPECT_DOUBLE_EQ(number("0.1234567890123456789012345"), 0.1234567890123456789);
    EXPECT_DOUBLE_EQ(number("0.000000000000000000000012345"), 1.2345e-23);
}

TEST(TextToNumber, StopsAtTheGivenSize)
{
    const char field[] = {'1', '2', '.', '5', 'e', '2'};  // no NUL
    EXPECT_EQ(text_to_number(field, 2), 12);
    EXPECT_EQ(text_to_number(field, 4), 12.5);
    EXPECT_EQ(text_to_number(field, 5), 12.5);  // "e" without digits is not an exponent
    EXPECT_EQ(text_to_number(field, 6), 1250);
    EXPECT_EQ(text_to_number(field, 0), 0);
    // The size cuts the text to "1e", so the sign behind it is not seen.
    EXPECT_EQ(text_to_number("1e+", 2), 1);
}

struct PresetCase {
    const char *text;
    bool fits;
    int32_t value;
};

TEST(PresetValue, ThousandthsTruncatedAfterTheSmallAddend)
{
    // The addend is positive and the cut goes toward zero, so -1 becomes -1000 plus a little, then
    // -999, while 0.0009 stays below 1 and gives 0. The top of the range is 2147483.647; one
    // thousandth more does not fit. Text that is no number fits as 0.
    const PresetCase cases[] = {
        {"1.2345", true, 1234},  {"1.005", true, 1005},   {"0.0009", true, 0},
        {"-1", true, -999},      {"abc", true, 0},         {"0x10", true, 0},
        {"nan", true, 0},        {"-0.0009", true, 0},     {"2147483.647", true, 2147483647},
        {"-2147483.647", true, -2147483646},               {"2147483.648", false, 0},
        {"1e12", false, 0},      {"1e400", false, 0},      {"-1e400", false, 0},
        {"-1e12", false, 0},
    };
    for (const PresetCase &c : cases) {
        SCOPED_TRACE(c.text);
        // A value that does not fit must leave the output alone, so it starts at a number that no
        // case yields.
        int32_t value = 12345;
        EXPECT_EQ(preset_value(c.text, &value), c.fits);
        EXPECT_EQ(value, c.fits ? c.value : 12345);
    }
}

}  // namespace
