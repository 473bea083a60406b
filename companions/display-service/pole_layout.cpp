/*
 * Lays out the current Screen for a pole display and encodes it as bytes. pole_frame is the way
 * in: for a VFD, vfd_rows picks a row builder by the last command's name and vfd_bytes positions
 * the rows; for an LED display, led8_view chooses a lamp and a number and led8_bytes sends them.
 * Text from the commands passes through fit_text, which keeps it within the columns and the
 * character set. Every frame begins by clearing the display and depends on no earlier one, so the
 * link may drop frames that were not sent.
 */
#include "pole_layout.h"

#include "common/cp936.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

const char ESC = 0x1B, FF = 0x0C, US = 0x1F, CR = 0x0D;

// The part of code page 936 that a GB2312 display is taken to have; pairs outside it are replaced
// in fit_text.
bool gb2312_pair(unsigned char lead, unsigned char trail)
{
    return lead >= 0xA1 && lead <= 0xF7 && trail >= 0xA1 && trail <= 0xFE;
}

// The range takes in ASCII letters, so a trail byte cannot be recognised alone: text must be
// walked from its start, pair by pair.
bool gbk_trail_byte(unsigned char b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }

// Columns of text as a display prints it (fit_text has done the choosing).
int text_columns(const std::string &text)
{
    int columns = 0;
    for (size_t i = 0; i < text.size(); ++i, ++columns)
        if (gbk_lead_byte((unsigned char)text[i]) && i + 1 < text.size()) {
            ++i;
            ++columns;
        }
    return columns;
}

// "12.34" in hundredths.
int hundredths(const std::string &amount) { return (int)(atof(amount.c_str()) * 100 + 0.5); }

std::string amount_text(int value)
{
    char text[16];
    snprintf(text, sizeof text, "%d.%02d", value / 100, value % 100);
    return text;
}

// Pads at the left only, and an odd space falls to the right: WELCOME in 20 columns gets (20 - 7)
// / 2 = 6 spaces.
std::string centred(const std::string &text, int columns)
{
    int pad = (columns - text_columns(text)) / 2;
    return std::string(pad > 0 ? pad : 0, ' ') + text;
}

// The first of the labels that fits beside the amount, the amount at the
// right edge of width.
std::string label_and_amount(std::initializer_list<const char *> labels, const std::string &amount,
                             int width)
{
    // Labels are listed longest first. TOTAL and 12.34 in 20 columns leave a gap of 10. strlen and
    // size count columns here because labels and amounts are ASCII.
    for (const char *label : labels) {
        int gap = width - (int)strlen(label) - (int)amount.size();
        if (gap >= 1)
            return label + std::string(gap, ' ') + amount;
    }
    // Also the way to right-align a bare amount, by passing no labels. An amount wider than width
    // is given whole, not cut.
    return std::string(width > (int)amount.size() ? width - amount.size() : 0, ' ') + amount;
}

std::vector<std::string> product_rows(const PoleConfig &c, const Screen &s)
{
    std::string quantity = std::to_string(s.number) + fit_text(s.short_text, 4, c.encoding);
    std::string second;
    if (s.number > 0) {
        // The amount is the price of the whole line; half the number is added to round to the
        // nearest cent. 10.00 for 3 gives (1000 + 1) / 3 = 333, shown as 3.33.
        int each = (hundredths(s.amount) + s.number / 2) / s.number;
        // The spaced form is tried first, then the tight one. If neither fits, or the number is
        // not positive, second stays empty and the amount stands alone.
        for (const char *form : {"%s x %s = %s", "%sx%s=%s"}) {
            char row[96];
            snprintf(row, sizeof row, form, quantity.c_str(), amount_text(each).c_str(),
                     s.amount.c_str());
            if (text_columns(row) <= c.columns) {
                second = row;
                break;
            }
        }
    }
    if (second.empty())
        second = label_and_amount({}, s.amount, c.columns);
    return {fit_text(s.product_text, c.columns, c.encoding), second};
}

std::vector<std::string> text_rows(const PoleConfig &c, const Screen &s)
{
    std::vector<std::string> rows;
    std::string rest = s.text;
    // Ends because columns is at least 16, so fit_text uses up at least one byte each time. Text
    // beyond the last row is dropped.
    while (!rest.empty() && (int)rows.size() < c.rows) {
        size_t used = 0;
        rows.push_back(fit_text(rest, c.columns, c.encoding, &used));
        rest.erase(0, used);
    }
    return rows;
}

// Paid at the left and change at the right of one row, with the longest
// labels that leave a space between them.
std::string paid_and_change(const std::string &paid, const std::string &change, int columns)
{
    struct Labels {
        const char *paid, *change;
    } const choices[] = {{"PAID ", "CHANGE "}, {"PAID ", "CHG "}, {"P ", "C "}, {"", ""}};
    // Paid 100.00 and change 87.66 in 20 columns: PAID with CHANGE needs 23, PAID with CHG fills
    // all 20 without a space, P with C needs 15 and is taken with 5 spaces. The unlabelled choice
    // is accepted whatever its gap, so the loop always returns.
    for (const Labels &l : choices) {
        std::string left = l.paid + paid, right = l.change + change;
        int gap = columns - (int)(left.size() + right.size());
        if (gap >= 1 || !*l.paid)
            return left + std::string(gap > 1 ? gap : 1, ' ') + right;
    }
    return "";
}

std::vector<std::string> balance_rows(const PoleConfig &c, const Screen &s)
{
    std::vector<std::string> rows = {label_and_amount({"TOTAL", "T"}, s.amounts[0], c.columns)};
    if (hundredths(s.amounts[1]) == 0 && hundredths(s.amounts[2]) == 0)
        return rows;  // not paid yet
    // With three rows or more, paid and change get a row each; with two they share the second.
    if (c.rows >= 3) {
        rows.push_back(label_and_amount({"PAID", "P"}, s.amounts[1], c.columns));
        rows.push_back(label_and_amount({"CHANGE", "CHG", "C"}, s.amounts[2], c.columns));
        return rows;
    }
    rows.push_back(paid_and_change(s.amounts[1], s.amounts[2], c.columns));
    return rows;
}

std::vector<std::string> form_rows(const PoleConfig &c)
{
    std::vector<std::string> rows;
    // Stays inside welcome because parse_pole_config limits rows to MAX_POLE_ROWS.
    for (int i = 0; i < c.rows; ++i)
        rows.push_back(centred(fit_text(c.welcome[i], c.columns, c.encoding), c.columns));
    return rows;
}

}  // namespace

std::string fit_text(const std::string &text, int columns, PoleEncoding encoding, size_t *consumed)
{
    std::string out;
    int used = 0;
    size_t i = 0;
    while (i < text.size() && used < columns) {
        unsigned char b = (unsigned char)text[i];
        // A lead byte at the end of the text or before an impossible trail byte is no pair; it
        // becomes a single question mark and the next byte is read afresh.
        bool pair = gbk_lead_byte(b) && i + 1 < text.size() &&
                    gbk_trail_byte((unsigned char)text[i + 1]);
        if (!pair) {
            out += b < 0x20 || b == 0x7F ? ' ' : b > 0x7F ? '?' : (char)b;
            ++used;
            ++i;
        } else if (encoding == PoleEncoding::Ascii) {
            out += '?';
            ++used;
            i += 2;
        } else if (used + 2 > columns) {
            // With 15 of 16 columns used, a pair would need 17. i still points at its lead byte,
            // so consumed lets text_rows begin the next row there.
            break;  // the next row takes it whole
        } else {
            // Two question marks, not one, so that the replacement is as wide as the character.
            out += gb2312_pair(b, (unsigned char)text[i + 1]) ? text.substr(i, 2) : "??";
            used += 2;
            i += 2;
        }
    }
    if (consumed)
        *consumed = i;
    return out;
}

std::vector<std::string> vfd_rows(const PoleConfig &config, const Screen &screen,
                                  const std::string &last)
{
    std::vector<std::string> rows;
    if (last == "showproduct")
        rows = product_rows(config, screen);
    else if (last == "displaytext")
        rows = text_rows(config, screen);
    else if (last == "showbalance")
        rows = balance_rows(config, screen);
    else if (last == "showform")
        rows = form_rows(config);
    // Fills up with empty rows; a name not listed above, such as hideform, thus gives a blank
    // display.
    rows.resize(config.rows);
    return rows;
}

bool led8_view(const Screen &s, const std::string &last, Led8View &view)
{
    // Reset first, so showform and hideform leave lamp 0 and no number, a dark display.
    view = Led8View();
    if (last == "showproduct") {
        view = {1, s.amount};
    } else if (last == "showbalance") {
        // Nothing paid shows the total, change due shows the change, and an exact payment shows
        // what was paid. Amounts 12.34, 20.00 and 7.66 give lamp 4 with 7.66.
        if (hundredths(s.amounts[1]) == 0)
            view = {2, s.amounts[0]};
        else if (hundredths(s.amounts[2]) > 0)
            view = {4, s.amounts[2]};
        else
            view = {3, s.amounts[1]};
    } else if (last == "displaytext") {
        return false;
    }
    return true;
}

std::string pole_init_bytes(const PoleConfig &config)
{
    // A write that timed out may have cut a command short, and the display
    // would take the next bytes as its parameters: two CRs complete any
    // of them (US $ x y at most wants two more; ESC Q A ends at CR), so that
    // ESC @ and ESC t arrive whole.
    std::string bytes = {CR, CR, ESC, '@'};
    // Table 0 puts a NUL byte into the string, so these bytes must be passed on by their size, not
    // as a C string.
    if (config.protocol == PoleProtocol::Vfd)
        bytes += {ESC, 't', (char)config.table};
    return bytes;
}

// FF clears the display, so blank rows need no bytes. The others lose their outer spaces and are
// placed by US $ with column and row counted from 1: WELCOME after 6 spaces in the top row goes to
// column 7, row 1.
std::string vfd_bytes(const PoleConfig &config, const std::vector<std::string> &rows)
{
    std::string bytes(1, FF);
    for (size_t y = 0; y < rows.size() && (int)y < config.rows; ++y) {
        std::string row = rows[y];
        row.erase(row.find_last_not_of(' ') + 1);
        size_t indent = row.find_first_not_of(' ');
        // Must come before indent is used, which is npos for an empty row.
        if (row.empty())
            continue;
        bytes += {US, '$', (char)(1 + indent), (char)(1 + y)};
        bytes += row.substr(indent);
    }
    return bytes;
}

std::string led8_bytes(const Led8View &view)
{
    // The lamp is sent as a digit character, not as a number. Without a number the FF leaves the
    // digits dark.
    std::string bytes = {FF, ESC, 's', (char)('0' + view.lamp)};
    if (!view.number.empty())
        bytes += std::string{ESC, 'Q', 'A'} + view.number + CR;
    return bytes;
}

// On false, bytes is left untouched and must not be sent.
bool pole_frame(const PoleConfig &config, const Screen &screen, const std::string &last,
                std::string &bytes)
{
    if (config.protocol == PoleProtocol::Vfd) {
        bytes = vfd_bytes(config, vfd_rows(config, screen, last));
        return true;
    }
    Led8View view;
    if (!led8_view(screen, last, view))
        return false;
    bytes = led8_bytes(view);
    return true;
}
