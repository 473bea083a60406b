// A virtual pole display: a character VFD taking the ESC/POS customer-display
// commands, or an 8-digit LED price display, decoding the bytes it receives
// into what a customer would see. No sockets here.
#pragma once

#include <string>
#include <vector>

class PoleModel {
public:
    // led8 false: a VFD of columns x rows with a GB2312 font.
    PoleModel(bool led8, int columns = 20, int rows = 2);

    void take(const std::string &bytes);

    // VFD: the rows as UTF-8 with their trailing spaces; LED8: one row, the
    // lamp and the number ("[change] 3.72", "[off]").
    std::vector<std::string> screen() const;
    std::string screen_text() const;  // the rows, each with "\n"
    std::string lamp() const;         // LED8: off, price, total, paid, change
    std::string number() const { return number_; }
    int table() const { return table_; }
    int initialised() const { return inits_; }   // ESC @ taken so far
    // What the display could not take: unknown bytes, a cursor outside the
    // display, a Chinese character cut at the row's end.
    const std::vector<std::string> &faults() const { return faults_; }
    const std::string &received() const { return received_; }

private:
    void vfd_byte(unsigned char b);
    void led8_byte(unsigned char b);
    void put(const std::string &character);
    void clear();

    bool led8_;
    int columns_, rows_;
    std::vector<std::vector<std::string>> cells_;  // a cell: one byte, a pair, or "" (its right half)
    int x_ = 0, y_ = 0;
    int table_ = 0, lamp_ = 0, inits_ = 0;
    std::string number_;
    std::string command_;  // an escape sequence not yet whole
    std::string received_;
    std::vector<std::string> faults_;
};
