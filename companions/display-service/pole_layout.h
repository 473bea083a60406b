// What a pole display shows for each of the DLL's display commands, and the
// bytes that make it show that: the ESC/POS customer-display commands of a
// character VFD, or the commands of an 8-digit LED price display.
#pragma once

#include <string>
#include <vector>

#include "display_model.h"
#include "pole_config.h"

// A VFD's rows for the screen after the command named last: code page 936
// bytes, each at most config.columns columns wide (a Chinese character
// takes two), config.rows of them.
std::vector<std::string> vfd_rows(const PoleConfig &config, const Screen &screen,
                                  const std::string &last);

// At most columns columns of text from its start (consumed: the bytes
// used). Controls become spaces; a double-byte character the display cannot
// show becomes "??" (gb2312) or, like every non-ASCII character, "?"
// (ascii); a Chinese character that would be cut at the edge is left for
// the next row.
std::string fit_text(const std::string &text, int columns, PoleEncoding encoding,
                     size_t *consumed = nullptr);

struct Led8View {
    int lamp = 0;        // 0 off, 1 price, 2 total, 3 paid, 4 change
    std::string number;  // "3.20", or empty for a dark display
};

// The LED display's lamp and number after the command named last; false
// when the command is one it cannot show (text), which leaves it as it was.
bool led8_view(const Screen &screen, const std::string &last, Led8View &view);

// Sent once each time the display is (re)opened: CR CR ESC @, and for a
// VFD ESC t n.
std::string pole_init_bytes(const PoleConfig &config);
// Redraws the whole display: ESC/POS for a VFD's rows.
std::string vfd_bytes(const PoleConfig &config, const std::vector<std::string> &rows);
std::string led8_bytes(const Led8View &view);

// The bytes that show the screen after the command named last; false when
// the display keeps what it shows.
bool pole_frame(const PoleConfig &config, const Screen &screen, const std::string &last,
                std::string &bytes);
