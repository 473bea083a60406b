// A receipt printer that speaks ESC/POS, without the paper: it takes the
// byte stream a program sends, splits it into commands, prints the text on
// rows of its paper as a printer of the configured columns would (wrapping
// a character that does not fit onto the next row, a Chinese-mode GBK pair
// or GB18030 four-byte code two columns wide, each column times the width
// multiplier of GS !), and
// answers the real-time status queries DLE EOT 1, 2 and 4 from a state that
// its owner sets. While the cover is open, the paper has run out or the
// printer is offline it prints nothing.
#pragma once

#include <string>
#include <vector>

enum class PrinterState { Ready, NearEnd, PaperEnd, CoverOpen, Offline, Silent };

// "ready", "near-end", "paper-end", "cover-open", "offline", "silent".
bool printer_state_named(const std::string &name, PrinterState &state);

struct PaperRow {
    std::string bytes;  // as received: ASCII, or GBK/GB18030 codes in Chinese mode
    int width = 1, height = 1;
    bool fed = false;  // a blank row of ESC d
};

class PrinterModel {
public:
    explicit PrinterModel(int columns = 48) : columns_(columns) {}

    void set_state(PrinterState state) { state_ = state; }
    PrinterState state() const { return state_; }
    // Takes the next bytes of the stream; returns the answers to send back.
    std::string take(const std::string &bytes);

    const std::vector<PaperRow> &rows() const { return rows_; }
    // The printed rows as UTF-8 text, CR LF after each, the fed rows left out.
    std::string paper_text() const;
    // Every command in order: "ESC @", "FS &", "GS ! 0x11", "text", "LF",
    // "ESC d 4", "GS V 0", "ESC p 0 50 250", "DLE EOT 1", "unknown 0x..".
    const std::vector<std::string> &commands() const { return commands_; }
    const std::vector<std::string> &cuts() const { return cuts_; }      // "full", "partial"
    const std::vector<std::string> &pulses() const { return pulses_; }  // "pin 2 100 ms on 500 ms off"
    std::string received() const { return received_; }

private:
    size_t command_at(size_t at, std::string &answers);  // bytes used, 0: incomplete
    void put_char(const std::string &bytes, int columns);
    void print_line();
    bool printing() const;
    unsigned char status_byte(int n) const;

    int columns_;
    PrinterState state_ = PrinterState::Ready;
    bool chinese_ = false;
    int width_ = 1, height_ = 1;
    PaperRow line_;
    int used_ = 0;
    bool line_started_ = false;
    std::string pending_, received_;
    std::vector<PaperRow> rows_;
    std::vector<std::string> commands_, cuts_, pulses_;
};
