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
#include "support/x87.h"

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

// The parser and the preset under the Delphi masks: nothing traps, and the
// host finds its control words and its flags as they were.
void check_under_delphi_masks(const char *text, size_t size, const char *terminated)
{
    fp_state own = fp_now();
    set_fp(DELPHI_X87, DELPHI_MXCSR);
    fp_state host = fp_now();  // the processor reads reserved bit 6 of the control word as 1
    double v = text_to_number(text, size);
    fp_state after_number = fp_now();
    int32_t value;
    bool fits = preset_value(terminated, &value);
    fp_state after_preset = fp_now();
    set_fp(own.control, own.mxcsr);
    for (const fp_state &s : {after_number, after_preset}) {
        EXPECT_THAT(s.control == host.control, "the host's x87 control word given back");
        EXPECT_THAT(s.mxcsr == host.mxcsr, "the host's MXCSR given back, no flag raised");
        EXPECT_THAT((s.status & X87_FLAGS) == 0, "no x87 flag left pending");
    }
    EXPECT_THAT(ulps(v, text_to_number(text, size)) == 0, "the same number under the masks");
    int32_t unmasked_value;
    EXPECT_THAT(fits == preset_value(terminated, &unmasked_value) &&
                    (!fits || value == unmasked_value),
                "the same preset under the masks");
}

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
    unsigned short own = x87_control();
    unsigned short host = (unsigned short)((own & ~X87_PRECISION_FIELD) | X87_PRECISION_53);
    set_x87_control(host);
    double at_53 = text_to_number(text, size);
    unsigned short after = x87_control();
    set_x87_control(own);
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

    check_under_delphi_masks(text, size, terminated);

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
