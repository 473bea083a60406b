/*
 * Turns the text of station.ini into a StationConfig, key by key. parse_station takes each raw
 * value from the lookup it is given, trims it and hands it to a small parser: parse_output for the
 * printer's output, choose for words, ini_number for numbers. When a parser returns false,
 * parse_station adds the section, key and value to the reason and skips the remaining keys.
 * parse_output and parse_station build their results in local copies that replace the caller's
 * object only on success.
 */
#include "station.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

std::string ini_lower(std::string s)
{
    for (char &c : s)
        c = (char)tolower((unsigned char)c);
    return s;
}

std::string ini_trimmed(const std::string &s)
{
    size_t begin = s.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return "";
    size_t end = s.find_last_not_of(" \t");
    return s.substr(begin, end - begin + 1);
}

// Takes digits only, so a sign, a space or an empty text is refused. Nine digits at most keep atoi
// within int (999999999 is below 2147483647), and leading zeros count towards the nine. value
// changes only on success, so a default survives a bad text.
bool ini_number(const std::string &text, int low, int high, int &value)
{
    if (text.empty() || text.size() > 9)
        return false;
    for (char c : text)
        if (!isdigit((unsigned char)c))
            return false;
    int n = atoi(text.c_str());
    if (n < low || n > high)
        return false;
    value = n;
    return true;
}

namespace {

// "NAME[:NUMBER]": the number part, when there is one, within [low, high].
bool split_number(const std::string &rest, std::string &name, int low, int high, int &number)
{
    // The last colon splits the text: printer:9100 gives printer and 9100. Without a colon the
    // whole text is the name and number keeps its default, while a colon with nothing after it
    // fails in ini_number.
    size_t colon = rest.rfind(':');
    name = rest.substr(0, colon);
    if (colon == std::string::npos)
        return true;
    return ini_number(rest.substr(colon + 1), low, high, number);
}

// "BAUD[,DATA,PARITY,STOP]" of a serial port, as in com:COM1:9600,8,N,1.
bool com_settings(const std::string &text, PrinterOutput &o)
{
    size_t comma = text.find(',');
    if (!ini_number(text.substr(0, comma), 50, 921600, o.baud))
        return false;
    if (comma == std::string::npos)
        return true;
    std::string frame = text.substr(comma + 1);
    // A frame such as 8,N,1 is exactly five characters with commas at 1 and 3, so its digits and
    // letter can be read by position.
    if (frame.size() != 5 || frame[1] != ',' || frame[3] != ',')
        return false;
    char parity = (char)toupper((unsigned char)frame[2]);
    if (frame[0] < '5' || frame[0] > '8' || !strchr("NEOMS", parity) ||
        (frame[4] != '1' && frame[4] != '2'))
        return false;
    o.data_bits = frame[0] - '0';
    o.parity = parity;
    o.stop_bits = frame[4] - '0';
    return true;
}

// Takes COM1 to COM255 in either case; n is wanted only for the range check.
bool com_name(const std::string &name)
{
    int n = 0;
    return name.size() > 3 && ini_lower(name.substr(0, 3)) == "com" &&
           ini_number(name.substr(3), 1, 255, n);
}

template <class T>
struct Choice {
    const char *word;
    T value;
};

// text is lowered before the comparison but the table's words are not, so those must be written in
// lower case. Without a match value keeps what it had.
template <class T, size_t N>
bool choose(const std::string &text, const Choice<T> (&choices)[N], T &value)
{
    for (const Choice<T> &c : choices)
        if (ini_lower(text) == c.word) {
            value = c.value;
            return true;
        }
    return false;
}

const Choice<Cut> CUTS[] = {{"full", Cut::Full}, {"partial", Cut::Partial}, {"none", Cut::None}};
const Choice<Encoding> ENCODINGS[] = {{"gb18030", Encoding::Gb18030}, {"ascii", Encoding::Ascii}};
const Choice<bool> YES_NO[] = {{"yes", true}, {"no", false}};
const Choice<DrawerOutput> DRAWERS[] = {{"log", DrawerOutput::Log},
                                        {"printer", DrawerOutput::Printer}};

// Paper widths and the columns of normal (12-dot) text they print.
struct Paper {
    int mm;
    int columns;
};
// At 12 dots a column these are lines of 576 and 384 dots.
const Paper PAPERS[] = {{80, 48}, {58, 32}};

}  // namespace

bool output_answers(const PrinterOutput &output)
{
    return output.kind == OutputKind::Tcp || output.kind == OutputKind::Com;
}

bool parse_output(const std::string &value, PrinterOutput &output, std::string &error)
{
    PrinterOutput o;
    o.text = value;
    // Only the first colon ends the kind, so file:c:\out.bin keeps c:\out.bin as its path.
    std::string kind = ini_lower(value.substr(0, value.find(':')));
    std::string rest = value.find(':') == std::string::npos ? "" : value.substr(value.find(':') + 1);
    bool ok = false;
    if (kind == "preview" && rest.empty()) {
        ok = true;
    } else if (kind == "tcp") {
        o.kind = OutputKind::Tcp;
        ok = split_number(rest, o.target, 1, 65535, o.port) && !o.target.empty();
    } else if (kind == "com") {
        o.kind = OutputKind::Com;
        size_t colon = rest.find(':');
        o.target = rest.substr(0, colon);
        // Without settings after the port's name the defaults of PrinterOutput stand: 9600 baud, 8
        // data bits, no parity, 1 stop bit.
        ok = com_name(o.target) &&
             (colon == std::string::npos || com_settings(rest.substr(colon + 1), o));
        o.target = "COM" + o.target.substr(3);
    } else if (kind == "spooler") {
        o.kind = OutputKind::Spooler;
        o.target = rest;
        ok = !rest.empty();
    } else if (kind == "file") {
        o.kind = OutputKind::File;
        o.target = rest;
        ok = !rest.empty();
    }
    if (!ok) {
        error = "'" + value +
                "' is not preview, tcp:HOST[:PORT], com:COMn[:BAUD[,DATA,PARITY,STOP]], spooler:NAME "
                "or file:PATH";
        return false;
    }
    output = o;
    return true;
}

bool parse_station(const IniLookup &lookup, StationConfig &config, std::string &error)
{
    StationConfig c;
    bool ok = true;
    // Reads one key. An absent key leaves its default in c, and after the first failure the rest
    // are skipped, so error keeps the first reason. why starts as the wanted text, which use may
    // replace: parse_output does, so its key passes an empty one.
    auto key = [&](const char *section, const char *name, auto use, const char *wanted) {
        if (!ok)
            return;
        std::optional<std::string> raw = lookup(section, name);
        if (!raw)
            return;
        std::string value = ini_trimmed(*raw);
        std::string why = wanted;
        if (!use(value, why)) {
            error = std::string("[") + section + "] " + name + "=" + value + ": " + why;
            ok = false;
        }
    };
    key("printer", "output", [&](const std::string &v, std::string &why) {
        return parse_output(v, c.output, why);
    }, "");
    key("printer", "paper", [&](const std::string &v, std::string &) {
        for (const Paper &p : PAPERS)
            if (v == std::to_string(p.mm)) {
                c.paper_mm = p.mm;
                c.columns = p.columns;
                return true;
            }
        return false;
    }, "the paper is 80 or 58 (mm)");
    key("printer", "cut", [&](const std::string &v, std::string &) { return choose(v, CUTS, c.cut); },
        "cut is full, partial or none");
    key("printer", "feed", [&](const std::string &v, std::string &) {
        return ini_number(v, 0, 255, c.feed_lines);
    }, "feed is 0 to 255 lines");
    key("printer", "encoding", [&](const std::string &v, std::string &) {
        return choose(v, ENCODINGS, c.encoding);
    }, "encoding is gb18030 or ascii");
    key("printer", "status", [&](const std::string &v, std::string &) {
        return choose(v, YES_NO, c.status);
    }, "status is yes or no");
    key("printer", "timeout", [&](const std::string &v, std::string &) {
        return ini_number(v, 100, 30000, c.timeout_ms);
    }, "timeout is 100 to 30000 (ms)");
    key("drawer", "output", [&](const std::string &v, std::string &) {
        return choose(v, DRAWERS, c.drawer);
    }, "the drawer output is log or printer");
    key("drawer", "pin", [&](const std::string &v, std::string &) {
        // The range alone would let 3 and 4 through; ini_number is here for the conversion.
        return (v == "2" || v == "5") && ini_number(v, 2, 5, c.pin);
    }, "the pin is 2 or 5");
    key("drawer", "on", [&](const std::string &v, std::string &) {
        // The pulse command carries half the milliseconds in one byte: 2 gives 1 and 510 gives
        // 255.
        return ini_number(v, 2, 510, c.on_ms);
    }, "the pulse's on time is 2 to 510 (ms)");
    key("drawer", "off", [&](const std::string &v, std::string &) {
        return ini_number(v, 2, 510, c.off_ms);
    }, "the pulse's off time is 2 to 510 (ms)");
    if (ok)
        config = c;
    return ok;
}
