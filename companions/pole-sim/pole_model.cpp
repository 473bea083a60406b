/*
 * Decodes the byte stream sent to a customer display into the cells, or the number and lamp, that
 * a customer would see. take() passes each byte to one of two decoders, chosen when the model is
 * built. Both gather a multi-byte sequence in command_ and act once it is whole, so a sequence may
 * be spread over several calls to take(). The VFD decoder writes characters through put(), which
 * moves the cursor, while the LED decoder sets only number_ and lamp_. Input that is refused is
 * added to faults_ and decoding goes on; screen() turns the current state into text.
 */
#include "pole_model.h"

#include "common/cp936.h"

#include <stdio.h>

namespace {

const unsigned char ESC = 0x1B, FF = 0x0C, US = 0x1F, CR = 0x0D, LF = 0x0A;
const char *const LAMPS[] = {"off", "price", "total", "paid", "change"};

std::string hex(unsigned char b)
{
    char text[8];
    snprintf(text, sizeof text, "0x%02X", b);
    return text;
}

}  // namespace

// The LED display is fixed at 8 columns and one row, whatever sizes are passed. clear() sizes the
// cells from these members, so they must be set before it runs.
PoleModel::PoleModel(bool led8, int columns, int rows)
    : led8_(led8), columns_(led8 ? 8 : columns), rows_(led8 ? 1 : rows)
{
    clear();
}

// Leaves table_, lamp_ and inits_ alone, so an FF blanks the VFD without undoing its settings; ESC
// @ resets table_ itself.
void PoleModel::clear()
{
    cells_.assign(rows_, std::vector<std::string>(columns_, " "));
    x_ = y_ = 0;
    number_.clear();
}

void PoleModel::take(const std::string &bytes)
{
    received_ += bytes;
    for (unsigned char b : bytes)
        led8_ ? led8_byte(b) : vfd_byte(b);
}

void PoleModel::put(const std::string &character)
{
    int width = (int)character.size();
    // A pair is never split over two rows: with 20 columns and x_ at 19, 19 + 2 > 20, so a fault
    // is noted and the pair goes to the start of the next row.
    if (x_ + width > columns_) {
        faults_.push_back("a Chinese character cut at the end of row " + std::to_string(y_ + 1));
        x_ = 0;
        y_ = (y_ + 1) % rows_;
    }
    cells_[y_][x_] = character;
    if (width == 2)
        cells_[y_][x_ + 1] = "";
    x_ += width;
    if (x_ >= columns_) {  // overwrite mode: on to the next row, from the last to the first
        x_ = 0;
        y_ = (y_ + 1) % rows_;
    }
}

void PoleModel::vfd_byte(unsigned char b)
{
    if (!command_.empty()) {
        command_ += (char)b;
        unsigned char first = (unsigned char)command_[0];
        // command_ also holds a lead byte waiting for its partner, so this test comes before the
        // command comparisons.
        if (first >= 0x80) {  // the trail byte of a Chinese character
            put(command_);
        } else if (command_ == "\x1B@") {
            clear();
            table_ = 0;
            ++inits_;
        } else if (command_.size() == 3 && command_.compare(0, 2, "\x1Bt") == 0) {
            table_ = (unsigned char)command_[2];
        } else if (command_.size() == 4 && command_.compare(0, 2, "\x1F$") == 0) {
            // Positions arrive counted from 1 and are stored from 0: US $ 5 2 gives x_ = 4, y_ =
            // 1. A position outside the display leaves the cursor where it was.
            int x = (unsigned char)command_[2], y = (unsigned char)command_[3];
            if (x < 1 || x > columns_ || y < 1 || y > rows_)
                faults_.push_back("cursor outside the display: US $ " + std::to_string(x) + " " +
                                  std::to_string(y));
            else
                x_ = x - 1, y_ = y - 1;
        } else if (command_ == "\x1Bt" || command_ == "\x1F$" || command_.size() == 3) {
            return;  // more to come
        } else if (command_.size() >= 2) {
            faults_.push_back("unknown command " + hex(first) + " " + hex(b));
        } else {
            return;
        }
        command_.clear();
        return;
    }
    if (b == ESC || b == US || gbk_lead_byte(b))
        command_ = std::string(1, (char)b);
    else if (b == FF)
        clear();
    else if (b == CR)
        x_ = 0;
    else if (b == LF)
        y_ = (y_ + 1) % rows_;
    else if (b >= 0x20 && b < 0x7F)
        put(std::string(1, (char)b));
    else
        faults_.push_back("unknown byte " + hex(b));
}

void PoleModel::led8_byte(unsigned char b)
{
    if (command_.empty()) {
        if (b == ESC)
            command_ = "\x1B";
        else if (b == FF)
            number_.clear();
        else if (b != CR)  // a CR outside a number is nothing
            faults_.push_back("unknown byte " + hex(b));
        return;
    }
    command_ += (char)b;
    if (command_ == "\x1B@") {
        number_.clear();
        lamp_ = 0;
        ++inits_;
    } else if (command_.size() == 3 && command_.compare(0, 2, "\x1Bs") == 0) {
        if (b >= '0' && b <= '4')
            lamp_ = b - '0';
        else
            faults_.push_back("no lamp " + hex(b));
    } else if (command_.compare(0, 3, "\x1BQA") == 0 && b == CR) {
        // Drops the three bytes of ESC Q A and the closing CR. For 3.72 the command is 8 bytes
        // long, so 4 characters remain, and the point is not counted, giving 3 digits. A minus
        // sign does count towards the 8.
        std::string digits = command_.substr(3, command_.size() - 4);
        size_t count = digits.size() - (digits.find('.') != std::string::npos);
        if (count > 8 || digits.find_first_not_of("0123456789.-") != std::string::npos)
            faults_.push_back("not a number for 8 digits: " + digits);
        else
            number_ = digits;
    } else if (command_ == "\x1Bs" || (command_.compare(0, 2, "\x1BQ") == 0 &&
                                         command_.size() < 24 &&
                                         (command_.size() < 3 || command_[2] == 'A'))) {
        return;  // more to come
    } else {
        faults_.push_back("unknown command " + hex(ESC) + " " + hex((unsigned char)command_[1]));
    }
    command_.clear();
}

std::string PoleModel::lamp() const { return LAMPS[lamp_]; }

std::vector<std::string> PoleModel::screen() const
{
    if (led8_)
        return {"[" + lamp() + "]" + (number_.empty() ? "" : " " + number_)};
    std::vector<std::string> rows;
    for (const std::vector<std::string> &row : cells_) {
        std::string bytes;
        // The right half of a pair is an empty cell, so the pair's two bytes, held in its left
        // cell, are added once.
        for (const std::string &cell : row)
            bytes += cell;
        rows.push_back(gbk_to_utf8(bytes));
    }
    return rows;
}

std::string PoleModel::screen_text() const
{
    std::string text;
    for (const std::string &row : screen())
        text += row + "\n";
    return text;
}
