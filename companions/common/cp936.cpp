/*
 * Turns device text into UTF-8, going through UTF-16 for code page 936 and through a run table for
 * four-byte GB18030 codes. gb18030_to_utf8 splits its input between the two paths and joins the
 * results in input order.
 */
#include "cp936.h"

#include <windows.h>

#include <vector>

std::string gbk_to_utf8(const std::string &bytes)
{
    if (bytes.empty())
        return std::string();
    // The first call only measures. The explicit length keeps embedded zero bytes and adds no
    // terminator.
    int wide_count = MultiByteToWideChar(936, 0, bytes.data(), (int)bytes.size(), nullptr, 0);
    if (wide_count <= 0)
        return std::string();
    std::vector<wchar_t> wide(wide_count);
    MultiByteToWideChar(936, 0, bytes.data(), (int)bytes.size(), wide.data(), wide_count);
    int count = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_count, nullptr, 0, nullptr,
                                    nullptr);
    std::string utf8(count > 0 ? count : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_count, &utf8[0], count, nullptr, nullptr);
    return utf8;
}

namespace {

struct FourByteRun {
    unsigned linear;  // of the run's first code
    unsigned point;   // its code point; the run's next codes follow it
};

const FourByteRun BMP_RUNS[] = {
#include "gb18030_ranges.inc"
};
const unsigned BMP_CODES = 39420;           // 0x81308130 .. 0x8431A439
const unsigned SUPPLEMENTARY_FIRST = 189000;  // 0x90308130 is U+10000

unsigned four_byte_point(const unsigned char *p)
{
    // Numbers the codes consecutively, the last byte counting fastest. 0x8431A439 gives (3 * 10 +
    // 1) * 1260 + 35 * 10 + 9 = 39419, the last one below BMP_CODES.
    unsigned linear = ((p[0] - 0x81u) * 10 + (p[1] - 0x30u)) * 1260 + (p[2] - 0x81u) * 10 +
                      (p[3] - 0x30u);
    if (linear >= SUPPLEMENTARY_FIRST && linear - SUPPLEMENTARY_FIRST < 0x100000)
        return 0x10000 + (linear - SUPPLEMENTARY_FIRST);
    if (linear >= BMP_CODES)
        return 0xFFFD;
    // Keeps the last run that starts at or before linear, so the table has to be in ascending
    // order.
    const FourByteRun *run = BMP_RUNS;
    for (const FourByteRun &r : BMP_RUNS)
        if (r.linear <= linear)
            run = &r;
    return run->point + (linear - run->linear);
}

void append_utf8(std::string &out, unsigned point)
{
    if (point < 0x80) {
        out += (char)point;
    } else if (point < 0x800) {
        out += (char)(0xC0 | point >> 6);
        out += (char)(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        // U+20AC comes out as E2 82 AC.
        out += (char)(0xE0 | point >> 12);
        out += (char)(0x80 | (point >> 6 & 0x3F));
        out += (char)(0x80 | (point & 0x3F));
    } else {
        out += (char)(0xF0 | point >> 18);
        out += (char)(0x80 | (point >> 12 & 0x3F));
        out += (char)(0x80 | (point >> 6 & 0x3F));
        out += (char)(0x80 | (point & 0x3F));
    }
}

}  // namespace

std::string gb18030_to_utf8(const std::string &bytes)
{
    std::string out, run;
    const unsigned char *p = (const unsigned char *)bytes.data();
    for (size_t i = 0; i < bytes.size();) {
        // Tested before the pair branch, which would otherwise take the first two bytes of a
        // four-byte code as a pair.
        if (gb18030_four_byte(p + i, bytes.size() - i)) {
            // The pending run precedes this code in the input, so it is converted first.
            out += gbk_to_utf8(run);
            run.clear();
            append_utf8(out, four_byte_point(p + i));
            i += 4;
        } else if (gbk_lead_byte(p[i]) && i + 1 < bytes.size()) {
            run.append(bytes, i, 2);  // a pair stays whole in its run
            i += 2;
        } else {
            // A lead byte that ends the input has no partner and lands here alone.
            run += bytes[i++];
        }
    }
    return out + gbk_to_utf8(run);
}
