/*
 * Interprets an ESC/POS byte stream as a printer would, recording rows, cuts, drawer pulses and a
 * log of commands instead of making paper. take() appends the new bytes to pending_ and calls
 * command_at() repeatedly, which handles one command or character and reports how many bytes it
 * used. Characters go through put_char() onto the open line, and print_line() moves that line to
 * the paper. The state set by the owner decides whether rows and cuts are recorded and what a
 * status query gets back, but commands are parsed and logged in any state.
 */
#include "printer_model.h"

#include <stdio.h>

#include "common/cp936.h"

namespace {

const char ESC = 0x1B, GS = 0x1D, FS = 0x1C, DLE = 0x10, EOT = 0x04;

struct StateName {
    const char *name;
    PrinterState state;
};
const StateName STATE_NAMES[] = {
    {"ready", PrinterState::Ready},           {"near-end", PrinterState::NearEnd},
    {"paper-end", PrinterState::PaperEnd},    {"cover-open", PrinterState::CoverOpen},
    {"offline", PrinterState::Offline},       {"silent", PrinterState::Silent},
};

std::string hex(unsigned char b)
{
    char text[8];
    snprintf(text, sizeof text, "0x%02X", b);
    return text;
}

}  // namespace

// Leaves state untouched when the name is unknown, so a caller's default survives.
bool printer_state_named(const std::string &name, PrinterState &state)
{
    for (const StateName &s : STATE_NAMES)
        if (name == s.name) {
            state = s.state;
            return true;
        }
    return false;
}

// Silent counts as printing: that state only withholds the status answers.
bool PrinterModel::printing() const
{
    return state_ == PrinterState::Ready || state_ == PrinterState::NearEnd ||
           state_ == PrinterState::Silent;
}

// Bits 1 and 4 are always set. 1: bit 3 offline. 2: bit 2 cover open, bit 5
// stopped by paper end, bit 6 error. 4: bits 2-3 near end, bits 5-6 paper end.
unsigned char PrinterModel::status_byte(int n) const
{
    // With the paper out, query 1 gives 0x12 | 0x08 = 0x1A, query 2 gives 0x32 and query 4 gives
    // 0x7E. Query 3 gives 0x12 in any state.
    unsigned char b = 0x12;
    bool stopped = state_ == PrinterState::CoverOpen || state_ == PrinterState::PaperEnd ||
                   state_ == PrinterState::Offline;
    if (n == 1 && stopped)
        b |= 0x08;
    if (n == 2 && state_ == PrinterState::CoverOpen)
        b |= 0x04;
    if (n == 2 && state_ == PrinterState::PaperEnd)
        b |= 0x20;
    if (n == 4 && state_ == PrinterState::NearEnd)
        b |= 0x0C;
    if (n == 4 && state_ == PrinterState::PaperEnd)
        b |= 0x6C;
    return b;
}

// When the printer is stopped the line is discarded, not kept for later. An LF on an empty line
// still adds a blank row, which is not marked as fed.
void PrinterModel::print_line()
{
    if (printing())
        rows_.push_back(line_);
    line_ = PaperRow();
    used_ = 0;
    line_started_ = false;
}

void PrinterModel::put_char(const std::string &bytes, int columns)
{
    int width = columns * width_;
    // With 48 columns and double width, a Chinese character takes 4: at 44 used it just fits, at
    // 46 it wraps. A full row stays open until the next character, so an LF right after it adds no
    // blank row. Testing line_started_ avoids an empty row before a character wider than the
    // paper.
    if (line_started_ && used_ + width > columns_)
        print_line();
    if (!line_started_) {
        line_.width = width_;
        line_.height = height_;
        line_started_ = true;
    }
    line_.height = line_.height > height_ ? line_.height : height_;
    line_.bytes += bytes;
    used_ += width;
}

// Returning 0 makes take() offer the same bytes again later, so the need() tests must come before
// anything is logged or changed; otherwise a split command would take effect twice.
size_t PrinterModel::command_at(size_t at, std::string &answers)
{
    const std::string &p = pending_;
    size_t left = p.size() - at;
    unsigned char b = (unsigned char)p[at];
    auto need = [&](size_t n) { return left >= n; };
    auto arg = [&](size_t i) { return (unsigned char)p[at + i]; };
    if (b == '\n') {
        commands_.push_back("LF");
        print_line();
        return 1;
    }
    if (b == '\r')
        return 1;
    if (b == DLE) {
        if (!need(3))
            return 0;
        if (arg(1) == EOT && arg(2) >= 1 && arg(2) <= 4) {
            commands_.push_back("DLE EOT " + std::to_string(arg(2)));
            if (state_ != PrinterState::Silent)
                answers += (char)status_byte(arg(2));
            return 3;
        }
    } else if (b == ESC) {
        if (!need(2))
            return 0;
        if (arg(1) == '@') {
            commands_.push_back("ESC @");
            // Text on the open line is thrown away, not printed; rows already on the paper stay.
            line_ = PaperRow();
            used_ = 0;
            line_started_ = false;
            chinese_ = false;
            width_ = height_ = 1;
            return 2;
        }
        if (arg(1) == 'd') {
            if (!need(3))
                return 0;
            commands_.push_back("ESC d " + std::to_string(arg(2)));
            if (line_started_)
                print_line();
            // These rows come on top of the open line: ESC d 4 after some text adds that row and
            // four fed ones.
            for (int i = 0; i < arg(2) && printing(); ++i) {
                PaperRow fed;
                fed.fed = true;
                rows_.push_back(fed);
            }
            return 3;
        }
        if (arg(1) == 'p') {
            if (!need(5))
                return 0;
            commands_.push_back("ESC p " + std::to_string(arg(2)) + " " + std::to_string(arg(3)) +
                                " " + std::to_string(arg(4)));
            // An off time shorter than the on time is the on time.
            int off = arg(4) < arg(3) ? arg(3) : arg(4);
            pulses_.push_back(std::string("pin ") + (arg(2) & 1 ? "5" : "2") + " " +
                              std::to_string(arg(3) * 2) + " ms on " + std::to_string(off * 2) +
                              " ms off");
            return 5;
        }
    } else if (b == GS) {
        if (!need(2))
            return 0;
        if (arg(1) == '!') {
            if (!need(3))
                return 0;
            commands_.push_back("GS ! " + hex(arg(2)));
            // The high half of the byte sets the width and the low half the height, each stored as
            // one less: 0x11 gives 2 x 2.
            width_ = (arg(2) >> 4 & 7) + 1;
            height_ = (arg(2) & 7) + 1;
            return 3;
        }
        if (arg(1) == 'V') {
            if (!need(3))
                return 0;
            unsigned char m = arg(2);
            // These two modes carry a fourth byte. It must be consumed with the command, or it
            // would be read as the start of the next one; it is logged but adds no rows.
            bool with_feed = m == 65 || m == 66;
            if (with_feed && !need(4))
                return 0;
            commands_.push_back("GS V " + std::to_string(m) +
                                (with_feed ? " " + std::to_string(arg(3)) : ""));
            // The open line is printed first, so its text lands above the cut.
            if (line_started_)
                print_line();
            if (printing())
                cuts_.push_back(m == 0 || m == 48 || m == 65 ? "full" : "partial");
            return with_feed ? 4 : 3;
        }
    } else if (b == FS) {
        if (!need(2))
            return 0;
        if (arg(1) == '&' || arg(1) == '.') {
            commands_.push_back(arg(1) == '&' ? "FS &" : "FS .");
            chinese_ = arg(1) == '&';
            return 2;
        }
    } else if (b >= 0x20 && b != 0x7F) {
        // In Chinese mode a lead byte and a digit begin a four-byte code.
        size_t length = 1;
        if (chinese_ && b >= 0x81 && b <= 0xFE) {
            if (!need(2))
                return 0;
            // The second byte decides the length, so it must have arrived first: C4 E3 is a
            // two-byte code, while 81 30 81 30 is a single four-byte one. Either fills two
            // columns.
            length = arg(1) >= 0x30 && arg(1) <= 0x39 ? 4 : 2;
            if (!need(length))
                return 0;
            put_char(p.substr(at, length), 2);
        } else {
            put_char(b < 0x80 ? std::string(1, (char)b) : std::string("\xEF\xBF\xBD"), 1);
        }
        // A run of characters is logged as one "text" entry. A CR logs nothing and so does not
        // break the run.
        if (commands_.empty() || commands_.back() != "text")
            commands_.push_back("text");
        return length;
    }
    // Only the first byte is skipped, and what follows is read afresh: ESC a 1, with 1 as a raw
    // byte, logs an unknown 0x1B, prints the letter a, then logs an unknown 0x01.
    commands_.push_back("unknown " + hex(b));
    return 1;
}

std::string PrinterModel::take(const std::string &bytes)
{
    received_ += bytes;
    pending_ += bytes;
    std::string answers;
    size_t at = 0;
    while (at < pending_.size()) {
        size_t used = command_at(at, answers);
        if (used == 0)
            break;
        at += used;
    }
    // Keeps just the incomplete tail. If GS arrives alone it stays here, and V 0 in the next call
    // completes the cut.
    pending_.erase(0, at);
    return answers;
}

std::string PrinterModel::paper_text() const
{
    std::string out;
    // Blank rows made by LF are kept as empty lines; only the rows fed by ESC d are left out.
    for (const PaperRow &row : rows_)
        if (!row.fed) {
            // Bytes of 0x80 and above outside Chinese mode are already UTF-8.
            bool utf8 = row.bytes.find("\xEF\xBF\xBD") != std::string::npos;
            out += (utf8 ? row.bytes : gb18030_to_utf8(row.bytes)) + "\r\n";
        }
    return out;
}
