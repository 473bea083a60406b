/*
 * Reads the DLL's fixed-width display commands into a Screen and renders that as text.
 * command_length tells from the first 20 bytes how long a command is, and apply_display_command
 * insists on exactly that length before a parser for the command picks out its fields. Parsers
 * work on a copy and assign it only when all fields are good, so a refused command changes
 * nothing. Each command replaces only its own part of the Screen; product, text and balance from
 * earlier ones remain.
 */
#include "display_model.h"

#include "common/cp936.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

namespace {

// "CMD " and a name padded to 16 bytes.
const int HEAD = 20;

struct Command {
    const char *name;
    int length;
};
// Lengths include the head and must agree with the offsets in the parsers: showbalance is 20 + 3 *
// 10 = 50, displaytext 20 + 3 * 4 + 200 = 232.
const Command COMMANDS[] = {
    {"showproduct", 76}, {"displaytext", 232}, {"showbalance", 50},
    {"showform", 20},    {"hideform", 20},
};

// The field at [offset, offset + width) without its padding spaces.
std::string field(const char *bytes, int offset, int width)
{
    std::string text(bytes + offset, width);
    size_t end = text.find_last_not_of(' ');
    // Leading spaces are kept, and both number_field and amount_field refuse them.
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

bool number_field(const char *bytes, int offset, int width, int &value)
{
    std::string text = field(bytes, offset, width);
    // Needed because strtol makes 0 of an empty text and leaves end at its terminator, which would
    // pass as a number.
    if (text.empty())
        return false;
    char *end;
    long n = strtol(text.c_str(), &end, 10);
    // Refuses trailing characters, as in 12a, and the leading white space that strtol skips. A
    // sign is accepted.
    if (*end != 0 || isspace((unsigned char)text[0]))
        return false;
    value = (int)n;
    return true;
}

// "%d.%02d": digits, a point, two digits.
bool amount_field(const char *bytes, int offset, int width, std::string &value)
{
    std::string text = field(bytes, offset, width);
    size_t point = text.find('.');
    // For 12.34 the size is 5 and the point at 2, which leaves the 3 wanted. 1.5 and .50 are
    // refused, and the loop below rejects signs and a second point.
    if (point == std::string::npos || point == 0 || text.size() - point != 3)
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (i != point && !isdigit((unsigned char)text[i]))
            return false;
    value = text;
    return true;
}

bool show_product(Screen &s, const char *b, std::string &error)
{
    Screen next = s;
    next.product_text = field(b, 20, 30);
    next.short_text = field(b, 68, 4);
    // The fields are written straight into next, which is thrown away if a later one fails.
    if (!amount_field(b, 50, 10, next.amount))
        error = "showproduct: amount '" + field(b, 50, 10) + "' is not an amount";
    else if (!number_field(b, 60, 4, next.first_code) || !number_field(b, 64, 4, next.number) ||
             !number_field(b, 72, 4, next.second_code))
        error = "showproduct: a code or the number is not a number";
    else {
        next.has_product = true;
        s = next;
        return true;
    }
    return false;
}

bool display_text(Screen &s, const char *b, std::string &error)
{
    Screen next = s;
    if (!number_field(b, 20, 4, next.first_number) || !number_field(b, 24, 4, next.second_number) ||
        !number_field(b, 28, 4, next.text_size)) {
        error = "displaytext: a number field is not a number";
        return false;
    }
    next.text = field(b, 32, 200);
    next.has_text = true;
    s = next;
    return true;
}

bool show_balance(Screen &s, const char *b, std::string &error)
{
    Screen next = s;
    // The three amounts start at bytes 20, 30 and 40.
    for (int i = 0; i < 3; ++i)
        if (!amount_field(b, 20 + 10 * i, 10, next.amounts[i])) {
            error = "showbalance: '" + field(b, 20 + 10 * i, 10) + "' is not an amount";
            return false;
        }
    next.has_balance = true;
    s = next;
    return true;
}

}  // namespace

// 0 means that more bytes are needed to tell, -1 that these cannot begin a command. A positive
// length may exceed count: the caller must then wait for the rest.
int command_length(const char *bytes, int count)
{
    if (count < HEAD)
        return 0;
    if (memcmp(bytes, "CMD ", 4) != 0)
        return -1;
    std::string name = field(bytes, 4, 16);
    for (const Command &c : COMMANDS)
        if (name == c.name)
            return c.length;
    return -1;
}

bool apply_display_command(Screen &screen, const char *bytes, int length, std::string &error)
{
    if (command_length(bytes, length) != length) {
        error = "not a whole display command";
        return false;
    }
    // strtol would stop at a NUL, so a field with bytes after it could still pass as a number.
    if (memchr(bytes, 0, length)) {
        error = "NUL byte in a command";
        return false;
    }
    // Only the five known names get this far, so the last branch below is showform or hideform,
    // which carry no fields.
    std::string name = field(bytes, 4, 16);
    bool ok = true;
    if (name == "showproduct")
        ok = show_product(screen, bytes, error);
    else if (name == "displaytext")
        ok = display_text(screen, bytes, error);
    else if (name == "showbalance")
        ok = show_balance(screen, bytes, error);
    else
        screen.form_shown = name == "showform";
    // Counts applied commands only; refused ones leave the count alone.
    if (ok)
        ++screen.commands;
    return ok;
}

// Shows the latest of each kind side by side, not just the last command. Texts are converted from
// code page 936 to UTF-8; parts not yet received stay empty.
std::string render_screen(const Screen &s)
{
    std::string out = "+------------------- customer display -------------------+\n";
    out += std::string("  form    : ") + (s.form_shown ? "shown" : "hidden") + "\n";
    out += "  product : ";
    if (s.has_product)
        out += gbk_to_utf8(s.product_text) + "  " + s.amount + "  [" +
               std::to_string(s.first_code) + " | " + std::to_string(s.number) + " | " +
               gbk_to_utf8(s.short_text) + " | " + std::to_string(s.second_code) + "]";
    out += "\n  text    : ";
    if (s.has_text)
        out += gbk_to_utf8(s.text) + "  (size " + std::to_string(s.text_size) + ", " +
               std::to_string(s.first_number) + "/" + std::to_string(s.second_number) + ")";
    out += "\n  balance : ";
    if (s.has_balance)
        out += s.amounts[0] + " | " + s.amounts[1] + " | " + s.amounts[2];
    out += "\n+--------------------------------------------------------+\n";
    return out;
}
