// Decimal text to number, by a small parser of our own: the C runtime's
// strtod would also take hexadecimal, "inf" and "nan", and its handling of
// overlong texts and huge exponents varies between runtimes.
#include <math.h>
#include <stdint.h>
#if !defined(__x86_64__)
#  include <cpuid.h>
#endif

#include "scale/fp_masked.h"
#include "scale/scale.h"

enum {
    MAX_DIGITS = 19,          // significant digits kept: they fit 64 bits
    EXPONENT_LIMIT = 100000,  // far beyond any double; keeps the sum bounded
};

static bool is_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

static bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// The digits of the number: up to MAX_DIGITS significant ones, and the
// power of ten that scales them. 64 bits: no text in memory can make the
// count of digits overflow it.
struct decimal {
    uint64_t digits = 0;
    int kept = 0;
    int64_t exponent = 0;
    bool any = false;  // at least one digit before or after the point
};

static void take_digit(decimal &d, char c, bool after_point)
{
    d.any = true;
    if (d.kept < MAX_DIGITS) {
        d.digits = d.digits * 10 + (unsigned)(c - '0');
        if (d.digits != 0)
            ++d.kept;  // leading zeros are not significant
        if (after_point)
            --d.exponent;
    } else if (!after_point) {
        ++d.exponent;  // a dropped digit of the whole part
    }
}

// An exponent "e" or "E", an optional sign and at least one digit; i is
// left where it was when they are not all there.
static int64_t read_exponent(const char *text, size_t size, size_t &i)
{
    size_t j = i + 1;
    if (j >= size || (text[i] != 'e' && text[i] != 'E'))
        return 0;
    bool negative = false;
    if (text[j] == '+' || text[j] == '-') {
        negative = text[j] == '-';
        if (++j >= size)
            return 0;
    }
    if (!is_digit(text[j]))
        return 0;
    int64_t value = 0;
    for (; j < size && is_digit(text[j]); ++j)
        if (value < EXPONENT_LIMIT)
            value = value * 10 + (text[j] - '0');
    i = j;
    return negative ? -value : value;
}

static long double power_of_ten(int n)
{
    long double result = 1.0L, square = 10.0L;
    for (; n > 0; n >>= 1) {
        if (n & 1)
            result *= square;
        square *= square;
    }
    return result;
}

double rounded(double v)
{
    volatile double stored = v;
    return stored;
}

// long double carries its 64-bit mantissa only while the x87's precision
// control says so, and a thread's setting is its host's: 64-bit Windows
// starts every thread at 53 bits, as do hosts built with MSVC. At 53 bits the
// powers of ten lose their last bits and DBL_MAX reads as an infinity, so the
// scaling sets 64 bits for itself and gives the host its own setting back.
class extended_precision {
public:
    extended_precision()
    {
        __asm__ volatile("fnstcw %0" : "=m"(host_));
        unsigned short own = host_ | X87_PRECISION_64;
        __asm__ volatile("fldcw %0" : : "m"(own));
    }
    ~extended_precision() { __asm__ volatile("fldcw %0" : : "m"(host_)); }

private:
    static const unsigned short X87_PRECISION_64 = 0x300;  // bits 8-9 of the control word
    unsigned short host_;
};

static double scaled(const decimal &d)
{
    extended_precision precision;
    if (d.digits == 0)
        return 0.0;
    // Past 400 either way the result is an infinity, or 0, in a double.
    if (d.exponent > 400)
        return HUGE_VAL;
    if (d.exponent < -400)
        return 0.0;
    int e = (int)d.exponent;
    long double v = (long double)d.digits;
    return rounded((double)(e >= 0 ? v * power_of_ten(e) : v / power_of_ten(-e)));
}

static double parse_number(const char *text, size_t size)
{
    size_t i = 0;
    while (i < size && is_space(text[i]))
        ++i;
    bool negative = false;
    if (i < size && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';

    decimal d;
    for (; i < size && is_digit(text[i]); ++i)
        take_digit(d, text[i], false);
    if (i < size && text[i] == '.')
        for (++i; i < size && is_digit(text[i]); ++i)
            take_digit(d, text[i], true);
    if (!d.any)
        return 0.0;
    d.exponent += read_exponent(text, size, i);

    double v = scaled(d);
    return negative ? -v : v;
}

double text_to_number(const char *text, size_t size)
{
    fp_masked masked;
    return parse_number(text, size);
}

bool preset_value(const char *text, int32_t *value)
{
    fp_masked masked;
    double number = text_to_number(text, TEXT_UNBOUNDED);
    double thousandths = rounded(rounded(number * 1000.0) + 0.000005);
    // Also false for an infinity: no comparison with it holds.
    if (!(thousandths > -2147483649.0 && thousandths < 2147483648.0))
        return false;
    *value = (int32_t)thousandths;  // truncates toward zero
    return true;
}

// The SSE unit's MXCSR exists only where the processor has SSE: always on
// x64, and on every x86 processor that runs a current Windows, but not on all.
static bool has_sse()
{
#if defined(__x86_64__)
    return true;
#else
    static int known = -1;  // every thread finds the same
    if (known < 0) {
        unsigned a, b, c, d;
        known = __get_cpuid(1, &a, &b, &c, &d) && (d & bit_SSE) ? 1 : 0;
    }
    return known == 1;
#endif
}

enum : unsigned {
    X87_EXCEPTION_MASKS = 0x3F,      // control word bits 0-5
    X87_FLAG_BITS = 0x80FF,          // status word: the six flags, stack fault, summary, busy
    MXCSR_EXCEPTION_MASKS = 0x1F80,  // bits 7-12
};

// The x87 environment as fnstenv stores it, 28 bytes in 32- and 64-bit mode;
// its tag word and stack top are the present ones, so loading it back leaves
// the register stack as it is.
struct x87_environment {
    uint32_t control, status, tags, rest[4];
};

__attribute__((noinline)) fp_masked::fp_masked()
{
    __asm__ volatile("fnstcw %0" : "=m"(x87_control_) : : "memory");
    __asm__ volatile("fnstsw %0" : "=m"(x87_status_) : : "memory");
    unsigned short own = (unsigned short)(x87_control_ | X87_EXCEPTION_MASKS);
    __asm__ volatile("fldcw %0" : : "m"(own) : "memory");
    mxcsr_ = 0;
    if (has_sse()) {
        __asm__ volatile("stmxcsr %0" : "=m"(mxcsr_) : : "memory");
        unsigned masked = mxcsr_ | MXCSR_EXCEPTION_MASKS;
        __asm__ volatile("ldmxcsr %0" : : "m"(masked) : "memory");
    }
}

// The host's flags go back with its control word: those raised here are
// cleared, those it had stay.
__attribute__((noinline)) fp_masked::~fp_masked()
{
    x87_environment env;
    __asm__ volatile("fnstenv %0" : "=m"(env) : : "memory");
    env.control = (env.control & 0xFFFF0000u) | x87_control_;
    env.status = (env.status & ~(uint32_t)X87_FLAG_BITS) | (x87_status_ & X87_FLAG_BITS);
    __asm__ volatile("fldenv %0" : : "m"(env) : "memory");
    if (has_sse())
        __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr_) : "memory");
}
