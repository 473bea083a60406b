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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // An exact copy: a read past `size` is seen.
    char *text = (char *)malloc(size ? size : 1);
    memcpy(text, data, size);
    double v = text_to_number(text, size);

    double expected = reference_number(text, size);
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
        EXPECT_THAT(fabs((double)value - thousandths) < 1.00001, "the thousandths, truncated");
    }
    free(terminated);
    free(text);
    return 0;
}
