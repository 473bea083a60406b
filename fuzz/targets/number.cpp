// The number parser on any bytes, against the C runtime's strtod on the
// part of the text that the parser's grammar takes (sign, digits, point,
// exponent), and the preset tare made from it.
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "scale/scale.h"
#include "targets/check.h"
#include "targets/decimal.h"

namespace {

// Distance in units of the last place; +0 and -0 are one value.
uint64_t ulps(double a, double b)
{
    if (a == b)
        return 0;
    if (isnan(a) || isnan(b) || signbit(a) != signbit(b))
        return UINT64_MAX;
    int64_t x, y;
    memcpy(&x, &a, sizeof x);
    memcpy(&y, &b, sizeof y);
    return x > y ? (uint64_t)(x - y) : (uint64_t)(y - x);
}

// The x87 control word. Windows starts every thread with 53-bit precision,
// as do hosts built with MSVC; Linux keeps 64 bits.
unsigned short control_word()
{
    unsigned short cw;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    return cw;
}

void set_control_word(unsigned short cw)
{
    __asm__ volatile("fldcw %0" : : "m"(cw));
}

const unsigned short PRECISION_BITS = 0x300, PRECISION_53 = 0x200;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // An exact copy: a read past `size` is seen.
    char *text = (char *)malloc(size ? size : 1);
    memcpy(text, data, size);
    double v = text_to_number(text, size);

    double expected = reference_number(text, size);

    // The same under a host's 53-bit precision: the parser sets its own and
    // gives the host's back.
    unsigned short own = control_word();
    unsigned short host = (unsigned short)((own & ~PRECISION_BITS) | PRECISION_53);
    set_control_word(host);
    double at_53 = text_to_number(text, size);
    unsigned short after = control_word();
    set_control_word(own);
    EXPECT_THAT(after == host, "the host's precision given back");
    EXPECT_THAT(ulps(at_53, v) == 0, "the same number whatever the host's precision");
    EXPECT_THAT(!isnan(v), "never a NaN");
    EXPECT_THAT(ulps(v, expected) <= 1, "within one unit of the last place of strtod");

    // The same text as a C string, read up to its NUL.
    char *terminated = (char *)malloc(size + 1);
    memcpy(terminated, data, size);
    terminated[size] = '\0';
    double unbounded = text_to_number(terminated, TEXT_UNBOUNDED);
    EXPECT_THAT(ulps(unbounded, text_to_number(text, strnlen(text, size))) == 0,
                "a NUL ends the text as its size does");

    int32_t value;
    if (preset_value(terminated, &value)) {
        double thousandths = unbounded * 1000.0;
        // Truncated toward zero after adding 0.000005.
        EXPECT_THAT(fabs((double)value - thousandths) < 1.00001,
                    "the thousandths, truncated");
    }
    free(terminated);
    free(text);
    return 0;
}
