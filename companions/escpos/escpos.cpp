/*
 * Builds the byte strings a printer takes as ESC/POS commands and decodes its status replies. Text
 * goes through char_size for its multipliers and print_units for its characters; the functions in
 * escpos return bytes and send nothing themselves. read_status expects its three answers in the
 * order of STATUS_QUERIES.
 */
#include "escpos.h"

#include <stdio.h>

#include "common/cp936.h"

const SizeBand SIZE_TABLE[] = {
    {12, {1, 1}}, {20, {1, 2}}, {28, {2, 2}}, {40, {2, 3}}, {52, {3, 3}}, {64, {4, 4}},
};
const int SIZE_TABLE_ROWS = sizeof SIZE_TABLE / sizeof SIZE_TABLE[0];

// The last band whose from_size is not above text_size wins, so SIZE_TABLE must stay in ascending
// order. 24 passes 12 and 20 but not 28 and gives 1x2; sizes below 12 give 1x1.
CharSize char_size(int text_size)
{
    CharSize size = SIZE_TABLE[0].size;
    for (const SizeBand &band : SIZE_TABLE)
        if (text_size >= band.from_size)
            size = band.size;
    return size;
}

namespace {

bool gbk_lead(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
bool gbk_trail(unsigned char b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }

}  // namespace

std::vector<PrintUnit> print_units(const std::string &line, Encoding encoding)
{
    std::vector<PrintUnit> units;
    for (size_t i = 0; i < line.size(); ++i) {
        unsigned char b = (unsigned char)line[i];
        if (encoding == Encoding::Gb18030 &&
            gb18030_four_byte((const unsigned char *)line.data() + i, line.size() - i)) {
            units.push_back({line.substr(i, 4), 2});
            i += 3;
        } else if (encoding == Encoding::Gb18030 && gbk_lead(b) && i + 1 < line.size() &&
            gbk_trail((unsigned char)line[i + 1])) {
            units.push_back({line.substr(i, 2), 2});
            ++i;
        } else if (b >= 0x20 && b <= 0x7E) {
            units.push_back({std::string(1, (char)b), 1});
        } else {
            units.push_back({b == '\t' ? " " : "?", 1});
        }
    }
    return units;
}

namespace escpos {

std::string initialise() { return {ESC, '@'}; }
std::string chinese_mode(bool on) { return {FS, on ? '&' : '.'}; }

std::string select_size(CharSize size)
{
    // Each multiplier is stored less one, the width in the high four bits: 2 by 3 gives 0x12.
    return {GS, '!', (char)((size.width - 1) << 4 | (size.height - 1))};
}

std::string feed_lines(int lines) { return {ESC, 'd', (char)lines}; }

std::string cut(Cut cut)
{
    if (cut == Cut::None)
        return "";
    return {GS, 'V', cut == Cut::Full ? '\0' : '\1'};
}

std::string status_query(int n) { return {DLE, EOT, (char)n}; }

std::string drawer_pulse(int pin, int on_ms, int off_ms)
{
    // A char list keeps the zero byte for pin 2, where a C string would end. Halved times up to
    // 510 fit a byte: 100 and 500 ms become 50 and 250.
    return {ESC, 'p', pin == 5 ? '\1' : '\0', (char)(on_ms / 2), (char)(off_ms / 2)};
}

int pulse_off_ms(int on_ms, int off_ms)
{
    // Both times are first rounded down to even, as drawer_pulse sends them: 101 on and 51 off
    // become 100 and 50, so the result is 100.
    int on = on_ms / 2 * 2, off = off_ms / 2 * 2;
    return off < on ? on : off;
}

}  // namespace escpos

const int STATUS_QUERIES[3] = {1, 2, 4};

PrinterStatus read_status(const unsigned char answers[3])
{
    // Every status byte has bits 1 and 4 set and bits 0 and 7 clear.
    for (int i = 0; i < 3; ++i)
        if ((answers[i] & 0x93) != 0x12) {
            char reason[48];
            snprintf(reason, sizeof reason, "bad status reply 0x%02X to DLE EOT %d", answers[i],
                     STATUS_QUERIES[i]);
            return {false, reason, ""};
        }
    unsigned char printer = answers[0], offline = answers[1], paper = answers[2];
    // The first cause found is the one reported, so an open cover hides a paper end, and the
    // general offline bit comes last.
    if (offline & 0x04)
        return {false, "cover open", ""};
    if ((offline & 0x20) || (paper & 0x60))
        return {false, "paper end", ""};
    if (printer & 0x08)
        return {false, "offline", ""};
    return {true, "", (paper & 0x0C) ? "paper near end" : ""};
}
