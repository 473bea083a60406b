/*
 * Translates between the scale's two text protocols and the types shared by both. Requests are
 * built by the functions that end in request() and go out through ScaleDevice; what comes back is
 * cut at answer_end, stripped by answer_text and then read as a weight, a command's outcome or a
 * line of information. Nothing here keeps state between calls, so the caller must pass the command
 * again for an outcome to be judged. A DeviceFailure tells of an answer that cannot be used, while
 * a range or outcome tells what a usable one says.
 */
#include "scale_protocol.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

bool starts_with(const std::string &text, const char *prefix)
{
    return text.compare(0, strlen(prefix), prefix) == 0;
}

std::string trimmed(const std::string &s)
{
    size_t begin = s.find_first_not_of(' ');
    if (begin == std::string::npos)
        return "";
    return s.substr(begin, s.find_last_not_of(' ') - begin + 1);
}

// A decimal number and nothing else but blanks.
bool read_number(const std::string &text, double &value)
{
    std::string t = trimmed(text);
    if (t.empty())
        return false;
    char *end;
    value = strtod(t.c_str(), &end);
    // strtod must have used up the whole text: "1.250" passes, "1.250kg" does not.
    return *end == 0;
}

// SMA's standard reply: <s><r><n><m><f><xxxxxx.xxx><uuu>.
DeviceFailure read_sma_weight(const std::string &text, DeviceWeight &w)
{
    if (text == "?")
        return DeviceFailure::Refused;
    // Five single characters, ten for the number and three for the unit make 18. The fixed length
    // is checked first, so the indexing here and the substr calls below stay inside the text.
    if (text.size() != 18 || !strchr("ZOUETI ", text[0]) || !strchr("GTNgtn", text[2]) ||
        !strchr("M ", text[3]))
        return DeviceFailure::Garbage;
    w = DeviceWeight();
    // A blank in the fourth place means steady and M means moving.
    w.stable = text[3] == ' ';
    w.at_zero = text[0] == 'Z';
    w.net = text[2] == 'N' || text[2] == 'n';
    w.unit = trimmed(text.substr(15, 3));
    // Over and under are decided before the number is read, because the weight field need not hold
    // a number then. The value stays at its default.
    if (text[0] == 'O')
        w.range = DeviceWeight::Over;
    else if (text[0] == 'U')
        w.range = DeviceWeight::Under;
    else if (read_number(text.substr(5, 10), w.value))
        w.range = DeviceWeight::Number;
    else if (text.substr(5, 10).find_first_not_of("- ") == std::string::npos)
        w.range = DeviceWeight::Error;  // dashes: no weight to show
    else
        return DeviceFailure::Garbage;
    return DeviceFailure::None;
}

// SICS: "<reply> <status> <value> <unit>" with any number of blanks, or
// "<reply> <status>" alone.
struct SicsAnswer {
    // Words that the answer lacks are left empty.
    std::string head, status, value, unit;
};

SicsAnswer split_sics(const std::string &text)
{
    SicsAnswer a;
    char head[16] = "", status[16] = "", value[32] = "", unit[16] = "";
    sscanf(text.c_str(), "%15s %15s %31s %15s", head, status, value, unit);
    a.head = head;
    a.status = status;
    a.value = value;
    a.unit = unit;
    return a;
}

// True when the text is one of the error answers, which carry no status; failure is set just in
// that case.
bool sics_error(const std::string &text, DeviceFailure &failure)
{
    if (text == "ES") {
        failure = DeviceFailure::Refused;
        return true;
    }
    if (text == "ET" || text == "EL") {
        // A transmission or logic error: the scale did not take the request.
        failure = DeviceFailure::NoAnswer;
        return true;
    }
    return false;
}

DeviceFailure read_sics_weight(const std::string &text, DeviceWeight &w)
{
    DeviceFailure failure;
    if (sics_error(text, failure))
        return failure;
    SicsAnswer a = split_sics(text);
    w = DeviceWeight();
    // S and SI head a weight; T and TA head a tare, since the answer to tare_query is read here
    // too.
    if (a.head != "S" && a.head != "SI" && a.head != "T" && a.head != "TA")
        return DeviceFailure::Garbage;
    if (a.status == "+" || a.status == "-") {
        w.range = a.status == "+" ? DeviceWeight::Over : DeviceWeight::Under;
        return DeviceFailure::None;
    }
    // The scale answered but has no weight to give, so this is no failure. settle goes on polling
    // on such a range, and a reading becomes no_reading_frame.
    if (a.status == "I") {
        w.range = DeviceWeight::Error;
        return DeviceFailure::None;
    }
    // A missing value is an empty text, which read_number refuses, so "S S" alone is garbage.
    if ((a.status != "S" && a.status != "D" && a.status != "A") || !read_number(a.value, w.value))
        return DeviceFailure::Garbage;
    w.range = DeviceWeight::Number;
    // D is a weight still moving. A, as in "TA A 0.500 kg", comes with a tare and counts as
    // steady.
    w.stable = a.status != "D";
    w.unit = a.unit;
    return DeviceFailure::None;
}

// SMA answers a command with an ordinary weight reply, so the outcome is drawn from its first
// character and its motion mark. The command is needed because the same reply means different
// things for different commands.
DeviceFailure read_sma_outcome(const std::string &command, const std::string &text,
                               DeviceOutcome &outcome)
{
    DeviceWeight w;
    DeviceFailure failure = read_sma_weight(text, w);
    if (failure != DeviceFailure::None)
        return failure;
    // A tare by key is "T" alone; a preset has its value behind the T.
    bool preset = command.size() > 1 && command[0] == 'T';
    switch (text[0]) {
    case 'O': outcome = DeviceOutcome::Overload; break;
    case 'E':
    // For a preset the value is at fault, which the DLL sees as status 4; for zero, tare by key or
    // clear it is the load, status 2.
    case 'T': outcome = preset ? DeviceOutcome::Refused : DeviceOutcome::OutOfRange; break;
    default: outcome = w.stable ? DeviceOutcome::Done : DeviceOutcome::NotStable; break;
    }
    if (command == "C" && outcome == DeviceOutcome::NotStable)
        outcome = DeviceOutcome::Done;  // clearing the tare does not wait for stability
    return DeviceFailure::None;
}

DeviceFailure read_sics_outcome(const std::string &command, const std::string &text,
                                DeviceOutcome &outcome)
{
    DeviceFailure failure;
    if (sics_error(text, failure))
        return failure;
    SicsAnswer a = split_sics(text);
    // "TA 1.500 kg" gives the head TA, which the answer must repeat. An answer headed TAC or Z
    // therefore belongs to another command and is garbage.
    std::string head = command.substr(0, command.find(' '));
    if (a.head != head)
        return DeviceFailure::Garbage;
    // A plain acknowledgement has A; a tare by key comes back with S and the weight taken. A plus
    // sign below means a load outside the zero range for Z, but an overload for the tare commands.
    if (a.status == "A" || a.status == "S")
        outcome = DeviceOutcome::Done;
    else if (a.status == "I")
        outcome = DeviceOutcome::NotStable;
    else if (a.status == "L")
        outcome = DeviceOutcome::Refused;
    else if (a.status == "+")
        outcome = head == "Z" ? DeviceOutcome::OutOfRange : DeviceOutcome::Overload;
    else if (a.status == "-")
        outcome = DeviceOutcome::OutOfRange;
    else
        return DeviceFailure::Garbage;
    return DeviceFailure::None;
}

// The text between the quotes of a SICS information answer.
std::string quoted(const std::string &text)
{
    size_t open = text.find('"'), close = text.rfind('"');
    // With a single quote open and close are the same position, which gives an empty text just as
    // no quote does.
    return open == std::string::npos || close <= open ? "" : text.substr(open + 1, close - open - 1);
}

}  // namespace

// ScaleDevice reads until this character. SMA puts a LF at the start of an answer, so its end has
// to be the CR; SICS ends with CR LF.
char answer_end(ScaleProtocol p) { return p == ScaleProtocol::Sma ? '\r' : '\n'; }

std::string request(ScaleProtocol p, const std::string &command)
{
    return p == ScaleProtocol::Sma ? "\n" + command + "\r" : command + "\r\n";
}

std::string weight_request(ScaleProtocol p, bool fine)
{
    // fine asks SMA for its high-resolution weight; in SICS it changes nothing.
    return request(p, p == ScaleProtocol::Sics ? "SI" : fine ? "H" : "W");
}

std::string zero_request(ScaleProtocol p) { return request(p, "Z"); }
std::string tare_request(ScaleProtocol p) { return request(p, "T"); }

std::string preset_request(ScaleProtocol p, double value, const std::string &unit)
{
    // SMA wants the value right-aligned in ten characters: 1.5 becomes "T", five blanks and
    // "1.500". SICS takes it without padding, followed by the unit: "TA 1.500 kg".
    char text[48];
    if (p == ScaleProtocol::Sma)
        snprintf(text, sizeof text, "T%10.3f", value);
    else
        snprintf(text, sizeof text, "TA %.3f %s", value, unit.empty() ? "kg" : unit.c_str());
    return request(p, text);
}

std::string clear_request(ScaleProtocol p) { return request(p, p == ScaleProtocol::Sma ? "C" : "TAC"); }
// In SICS the bare TA asks for the tare, while TA with a value sets it.
std::string tare_query(ScaleProtocol p) { return request(p, p == ScaleProtocol::Sma ? "M" : "TA"); }
// Empty for SMA, on which send_reset sends nothing.
std::string reset_request(ScaleProtocol p) { return p == ScaleProtocol::Sics ? request(p, "@") : ""; }

// Also used on requests, to get the bare command back: the SMA request for W, LF W CR, becomes
// "W".
std::string answer_text(ScaleProtocol p, const std::string &raw)
{
    std::string t = raw;
    while (!t.empty() && (t.back() == '\r' || t.back() == '\n'))
        t.pop_back();
    if (p == ScaleProtocol::Sma) {
        // The closing CR and LF are gone by now, so the last LF left is the one that starts the
        // answer, and leftovers before it are dropped.
        size_t lf = t.rfind('\n');  // the answer begins at its LF
        if (lf != std::string::npos)
            t = t.substr(lf + 1);
    }
    return t;
}

DeviceFailure read_weight(ScaleProtocol p, const std::string &text, DeviceWeight &weight)
{
    return p == ScaleProtocol::Sma ? read_sma_weight(text, weight) : read_sics_weight(text, weight);
}

DeviceFailure read_outcome(ScaleProtocol p, const std::string &command, const std::string &text,
                           DeviceOutcome &outcome)
{
    return p == ScaleProtocol::Sma ? read_sma_outcome(command, text, outcome)
                                   : read_sics_outcome(command, text, outcome);
}

// Fills in the fields the line carries and leaves the others, so one DeviceInfo can collect
// several answers. False means that the line is no information line, on which the caller stops
// asking for more.
bool read_info_line(ScaleProtocol p, const std::string &text, DeviceInfo &info)
{
    if (p == ScaleProtocol::Sics) {
        if (!starts_with(text, "I2 A") && !starts_with(text, "I3 A") && !starts_with(text, "I4 A"))
            return false;
        std::string value = quoted(text);
        if (text[1] == '3') {
            info.revision = value;
        } else if (text[1] == '4') {
            info.serial = value;
        } else {
            // "<model> <capacity> <unit>": the last two words are the capacity.
            size_t unit_at = value.rfind(' ');
            // For "M1 15 kg" the blanks found are at 5 and then at 2, giving model M1, capacity 15
            // and unit kg. With fewer than two blanks the whole text is taken as the model.
            size_t capacity_at = unit_at == std::string::npos ? unit_at : value.rfind(' ', unit_at - 1);
            if (capacity_at == std::string::npos) {
                info.model = value;
            } else {
                info.model = trimmed(value.substr(0, capacity_at));
                info.capacity = value.substr(capacity_at + 1, unit_at - capacity_at - 1);
                info.unit = value.substr(unit_at + 1);
            }
        }
        return true;
    }
    // "END:" passes this test too, and a field not known below is skipped but still returns true,
    // so that the caller goes on to the next line.
    if (text.size() < 4 || text[3] != ':')
        return false;
    std::string field = text.substr(0, 3), value = trimmed(text.substr(4));
    if (field == "MFG") {
        info.maker = value;
    } else if (field == "MOD") {
        info.model = value;
    } else if (field == "REV") {
        info.revision = value;
    } else if (field == "SN_") {
        info.serial = value;
    } else if (field == "CAP") {
        // uuu:capacity:count-by:decimals
        char unit[8] = "", capacity[24] = "";
        int count_by = 0, decimals = 0;
        // All four parts must be there; otherwise unit, capacity and division stay as they were.
        if (sscanf(value.c_str(), "%7[^:]:%23[^:]:%d:%d", unit, capacity, &count_by, &decimals) == 4) {
            std::string u = unit;
            // Short units are padded with underscores: "kg_" becomes "kg".
            while (!u.empty() && u.back() == '_')
                u.pop_back();
            info.unit = u;
            info.capacity = capacity;
            // The division is count-by shifted by the decimals: for "kg_:15:5:3", 5 is divided by
            // ten three times and printed with three decimals as "0.005".
            double step = count_by;
            for (int i = 0; i < decimals; i++)
                step /= 10;
            char division[24];
            snprintf(division, sizeof division, "%.*f", decimals, step);
            info.division = division;
        }
    }
    return true;
}
