// The ESC/POS commands the station's programs send, the table of character
// sizes, and what each byte of a line prints as.
#pragma once

#include <string>
#include <vector>

#include "station.h"

// Character size: width and height multipliers of GS ! (1 to 8 each).
struct CharSize {
    int width;
    int height;
};

// The spool's text size (12..72; NORMAL_TEXT_SIZE is the host's normal
// size) as the printer's multipliers, from SIZE_TABLE.
CharSize char_size(int text_size);
const int NORMAL_TEXT_SIZE = 24;

struct SizeBand {
    int from_size;  // the band runs up to the next band's from_size - 1
    CharSize size;
};
extern const SizeBand SIZE_TABLE[];
extern const int SIZE_TABLE_ROWS;

// One character as the printer takes it: the bytes sent and the columns of
// normal text it fills at 1x1. In Chinese mode a GBK pair (lead 0x81..0xFE,
// trail 0x40..0xFE but 0x7F) or a GB18030 four-byte code (lead, 0x30..0x39,
// lead, 0x30..0x39) is one character two columns wide; a tab is a
// space; every other byte outside 0x20..0x7E (controls, lone lead bytes, any
// byte above 127 in ascii) prints as '?', so no byte of a line can reach the
// printer as a command.
struct PrintUnit {
    std::string bytes;
    int columns;
};
std::vector<PrintUnit> print_units(const std::string &line, Encoding encoding);

namespace escpos {
const char ESC = 0x1B, GS = 0x1D, FS = 0x1C, DLE = 0x10, EOT = 0x04, LF = 0x0A;
std::string initialise();                   // ESC @
std::string chinese_mode(bool on);          // FS & / FS .
std::string select_size(CharSize size);     // GS ! n
std::string feed_lines(int lines);          // ESC d n
std::string cut(Cut cut);                   // GS V 0 / GS V 1; nothing for none
std::string status_query(int n);            // DLE EOT n
// ESC p m t1 t2: pin 2 (m 0) or 5 (m 1), on and off times in 2 ms units.
std::string drawer_pulse(int pin, int on_ms, int off_ms);
// The off time in ms that a printer gives the pulse of drawer_pulse (or of
// ESC p with these t1, t2 times 2): an off time shorter than the on time is
// the on time.
int pulse_off_ms(int on_ms, int off_ms);
}  // namespace escpos

// The real-time status queries asked before a job, in order: printer (1),
// offline cause (2), roll paper sensor (4).
extern const int STATUS_QUERIES[3];

// What the three answers say. ready is false when nothing may be printed
// (cover open, paper end, offline), with the reason; a paper near its end
// prints, with a warning.
struct PrinterStatus {
    bool ready;
    std::string reason;   // "cover open", "paper end", "offline", "bad status reply 0x.."
    std::string warning;  // "paper near end" or empty
};
PrinterStatus read_status(const unsigned char answers[3]);
