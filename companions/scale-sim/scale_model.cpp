/*
 * Keeps the simulated scale's arithmetic and rules: it turns request frames and operator commands
 * into changes of one Scale and builds the replies from it. The real load is stored unrounded;
 * gross is the load less the zero offset, rounded to the step, and net is gross less the tare,
 * rounded again. The overload, underload and tare decisions all rest on that rounded gross.
 * Requests go through answer_request, operator lines through apply_command, and parse_script tries
 * script lines on a scale of its own. Nothing here locks, so calls on the same Scale must not
 * overlap.
 */
#include "scale_model.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {

// Rounds to the nearest multiple, halves away from zero: 0.3524 at step 0.005 is 70.48 steps, so
// 70 steps or 0.35.
double round_to(double value, double step) { return round(value / step) * step; }

std::string kg(double value)
{
    char text[32];
    snprintf(text, sizeof text, "%.4f", value);
    return text;
}

Frame zero_reply(int status) { return status_frame(0x91, status); }

// A tare reply carries, when it succeeded, the tare now in effect as text.
Frame tare_reply(unsigned char cmd_no, int status, double tare)
{
    return tare_status_frame(cmd_no, status, tare);
}

// The net value and the tare are handed over even when a bracket mark is chosen; the flags come
// from the same state as the figures.
Frame reading_reply(const Scale &s)
{
    WeightShown shown = is_overloaded(s)         ? WeightShown::UpperMark
                        : is_below_zero_range(s) ? WeightShown::LowerMark
                                                 : WeightShown::Number;
    return reading_frame(s.stable, is_at_zero(s), s.tare != 0, shown, net_reading(s), s.tare);
}

// Overload is tested before stability, so a scale that is both overloaded and unstable answers 3,
// not 1. A refusal leaves the old zero in force.
int zero(Scale &s, std::string &note)
{
    if (is_overloaded(s)) {
        note = "zero refused: overload";
        return ZERO_OVERLOAD;
    }
    if (!s.stable) {
        note = "zero refused: not stable";
        return ZERO_NOT_STABLE;
    }
    // The range is measured on the real load, not on gross, so repeated zeroing cannot creep away
    // from the power-up zero: after zeroing at 0.2, a load of 0.4 reads 0.2 gross but is still
    // refused. The 1e-9 lets a load of exactly 0.3 pass despite floating-point error.
    if (fabs(s.load) > s.zero_range + 1e-9) {
        note = "zero refused: load " + kg(s.load) + " outside the zero range";
        return ZERO_LOAD;
    }
    // Takes the unrounded load, so the difference is exactly zero afterwards. The tare is left as
    // it was.
    s.zero_offset = s.load;
    note = "zeroed";
    return ZERO_OK;
}

int tare_by_key(Scale &s, std::string &note)
{
    if (is_overloaded(s)) {
        note = "tare refused: overload";
        return TARE_OVERLOAD;
    }
    if (!s.stable) {
        note = "tare refused: not stable";
        return TARE_DISABLED;
    }
    double gross = gross_reading(s);
    if (gross <= 0) {
        note = "tare refused: no load to take";
        return TARE_LOAD;
    }
    // Gross does not include the old tare, so taking a tare again replaces it and does not add to
    // it. As gross is already rounded, net reads 0 right after.
    s.tare = gross;
    note = "tare taken: " + kg(s.tare);
    return TARE_OK;
}

// Unlike the tare by key, this asks for neither a stable scale nor a load, so net may go negative.
// The limit is checked before rounding, and a refusal keeps the tare in effect.
int preset_tare(Scale &s, long thousandths, std::string &note)
{
    double value = thousandths / 1000.0;
    if (thousandths < 0 || value > s.capacity) {
        note = "preset refused: " + kg(value) + " out of range";
        return TARE_PARAMETER;
    }
    // Rounded to the current step: 1234 is 1.234 kg, 246.8 steps of 0.005, and becomes 1.235. The
    // reply carries this rounded value.
    s.tare = round_to(value, scale_step(s));
    note = "tare preset: " + kg(s.tare);
    return TARE_OK;
}

bool parse_weight(std::istream &in, double &value)
{
    std::string word;
    if (!(in >> word))
        return false;
    char *end;
    value = strtod(word.c_str(), &end);
    // The whole word must be used up: "1.2kg" stops at the k and fails.
    return *end == 0;
}

// A weight as an operator types one: decimal digits, a point, an exponent;
// not "nan", "inf" or a hexadecimal number, which strtod also takes.
bool parse_decimal_weight(std::istream &in, double &value, bool &typed)
{
    // The word is read once to check its characters, then the stream is put back so that
    // parse_weight can read it again. typed lets set_load tell a missing weight from a bad one.
    std::streampos at = in.tellg();
    std::string word;
    typed = bool(in >> word);
    // Reading the last word of a line sets the end-of-file state and reading none sets the fail
    // state; either is cleared before the seek.
    in.clear();
    in.seekg(at);
    return typed && word.find_first_not_of("0123456789+-.eE") == std::string::npos &&
           parse_weight(in, value);
}

// What the platform can be said to carry: lifted off (down to minus the
// capacity) up to ten times the capacity, every value a reading can show.
bool load_in_range(const Scale &s, double load)
{
    // isfinite matters for input such as 1e999, which passes the character test but overflows to
    // infinity in strtod. With the default capacity the range is -15 to 150 kg.
    return std::isfinite(load) && load >= -s.capacity && load <= 10 * s.capacity;
}

// `load KG` and `add KG`: false with the reason when KG is no weight or the
// load would leave the range; the load is then left as it was.
bool set_load(Scale &s, const std::string &line, std::istream &in, bool add,
              std::string &message)
{
    double value = 0;
    bool typed = false;
    bool ok = parse_decimal_weight(in, value, typed);
    if (!typed) {
        message = "not understood: " + line;
        return false;
    }
    // The resulting load is what gets checked, not the amount added: with 149 kg on the platform,
    // add 2 is refused.
    double load = add ? s.load + value : value;
    if (!ok || !load_in_range(s, load)) {
        message = line + ": the load is a number of kg from " + kg(-s.capacity) + " to " +
                  kg(10 * s.capacity);
        return false;
    }
    s.load = load;
    return true;
}

}  // namespace

double scale_step(const Scale &s) { return s.resolution == 1 ? s.fine_division : s.division; }

double gross_reading(const Scale &s)
{
    double gross = round_to(s.load - s.zero_offset, scale_step(s));
    return gross == 0 ? 0.0 : gross;  // no "-0.0000"
}

double net_reading(const Scale &s)
{
    // The second rounding is needed because a tare may come from the other resolution: a tare of
    // 0.123 set at the fine step, under a gross of 0.350 at step 0.005, gives 0.227 and shows as
    // 0.225.
    double net = round_to(gross_reading(s) - s.tare, scale_step(s));
    return net == 0 ? 0.0 : net;
}

bool is_overloaded(const Scale &s)
{
    // Uses the normal division at either resolution, so the limit stays at 15.045 kg by default:
    // 15.045 still shows as a number, 15.050 does not. It looks at gross, so a tare gives no extra
    // room.
    return gross_reading(s) > s.capacity + 9 * s.division + 1e-9;
}

bool is_below_zero_range(const Scale &s) { return gross_reading(s) < -s.zero_range - 1e-9; }

// Tests the unrounded difference, so this is stricter than a gross of 0: at step 0.005 the limit
// is 0.00125, and 0.002 kg reads 0.0000 without counting as at zero.
bool is_at_zero(const Scale &s) { return fabs(s.load - s.zero_offset) <= scale_step(s) / 4; }

Frame base_info(const Scale &s)
{
    // Fixed fields of ASCII text, each padded with NUL bytes.
    struct Field {
        int offset, width;
        std::string text;
    } fields[] = {
        {0, 16, "TARN SCALE-SIM"},
        {16, 8, "1.0"},
        {24, 8, "SIM0001"},
        {32, 8, kg(s.capacity).substr(0, 7)},
        {40, 8, kg(s.division)},
        {48, 8, kg(s.zero_range)},
        {56, 4, "kg"},
        {60, 4, std::to_string(s.resolution)},
    };
    // The buffer starts as NULs and at most width - 1 bytes are copied, so each field keeps a
    // terminator. The capacity text "15.0000" just fills its 7 usable bytes.
    Frame info(64, 0);
    for (const Field &f : fields)
        memcpy(&info[f.offset], f.text.data(), std::min<size_t>(f.text.size(), f.width - 1));
    return info;
}

// Reads request[2] unchecked, so the caller must pass at least three bytes. Commands with a value
// test the length themselves.
Frame answer_request(Scale &s, const unsigned char *request, int length, std::string &note)
{
    unsigned char cmd_no = request[2];
    switch (cmd_no) {
    case 0x90: {
        Frame payload = {1};
        Frame info = base_info(s);
        payload.insert(payload.end(), info.begin(), info.end());
        note = "base information";
        return make_frame(0x90, payload);
    }
    case 0x91:
        return zero_reply(zero(s, note));
    case 0x92: {
        // Status 5 is set apart from those preset_tare returns; the tare is untouched and goes
        // back in the reply.
        if (length < 12) {
            note = "preset without its value";
            return tare_reply(0x92, 5, s.tare);
        }
        // Four bytes, low byte first: 5E 01 00 00 is 350, or 0.350 kg. The top byte is shifted
        // unsigned and the sum then made signed, so FF FF FF FF becomes -1 and preset_tare refuses
        // it.
        long value = (long)(int32_t)(request[6] | (request[7] << 8) | (request[8] << 16) |
                                     ((uint32_t)request[9] << 24));
        int status = preset_tare(s, value, note);
        return tare_reply(0x92, status, s.tare);
    }
    case 0x93: {
        int status = tare_by_key(s, note);
        return tare_reply(0x93, status, s.tare);
    }
    case 0x94:
        s.tare = 0;
        note = "tare cleared";
        return tare_reply(0x94, 0, s.tare);
    case 0x95:
        note = "reading " + describe(s);
        return reading_reply(s);
    case 0x96: {
        // A frame too short for the value gives -1, which takes the ignored path. No reply goes
        // out either way, so the note is the sole trace of it.
        int value = length >= 10 ? request[6] | (request[7] << 8) : -1;
        if (value == 0 || value == 1) {
            s.resolution = value;
            note = "resolution " + std::to_string(value);
        } else {
            note = "resolution " + std::to_string(value) + " ignored (0 or 1)";
        }
        return Frame();
    }
    default: {
        char text[40];
        snprintf(text, sizeof text, "unknown command 0x%02X ignored", cmd_no);
        note = text;
        return Frame();
    }
    }
}

Frame stray_frame(const Scale &s, unsigned char cmd_no)
{
    // A reading request gets a zero reply and other commands get a reading, so the frame cannot
    // match the request. The ZERO_OK is sent without zeroing anything.
    return cmd_no == 0x95 ? zero_reply(ZERO_OK) : reading_reply(s);
}

void on_request(Scale &s)
{
    if (s.unstable_requests > 0 && --s.unstable_requests == 0)
        s.stable = true;
}

bool apply_command(Scale &s, const std::string &line, std::string &message)
{
    // Cuts off a trailing comment, so "load 1 # box" is read as "load 1".
    std::istringstream in(line.substr(0, line.find('#')));
    std::string word;
    if (!(in >> word)) {
        message.clear();
        return true;
    }
    double value = 0;
    if (word == "load" || word == "add") {
        if (!set_load(s, line, in, word == "add", message))
            return false;
    } else if (word == "remove") {
        // Empties the platform but keeps the zero offset: after zeroing at 0.2, gross reads -0.2.
        s.load = 0;
    } else if (word == "overload") {
        // Counted from the current zero so that gross itself comes to 15.05, one step above the
        // last value shown as a number.
        s.load = s.zero_offset + s.capacity + 10 * s.division;
    } else if (word == "unstable") {
        int count = 0;
        in >> count;
        s.stable = false;
        // A missing, zero or negative count stores 0, which on_request leaves alone, so the
        // instability lasts until "stable".
        s.unstable_requests = count > 0 ? count : 0;
    } else if (word == "stable") {
        s.stable = true;
        s.unstable_requests = 0;
    } else if (word == "resolution" && in >> value && (value == 0 || value == 1)) {
        s.resolution = (int)value;
    } else if (word == "silent") {
        // There is a single fault slot, so a later fault command replaces one that has not been
        // used yet.
        s.fault = Scale::Silent;
    } else if (word == "close") {
        s.fault = Scale::Close;
    } else if (word == "reset") {
        s.fault = Scale::Reset;
    } else if (word == "stray") {
        s.fault = Scale::Stray;
    } else if (word == "status") {
    } else {
        message = "not understood: " + line;
        return false;
    }
    message = describe(s);
    return true;
}

// Checks a whole script before any of it runs and stops at the first bad line. Lines accepted
// before that one are already in the list, so the caller should use it only on success.
bool parse_script(const std::string &text, std::vector<ScriptLine> &lines, std::string &error)
{
    std::istringstream in(text);
    std::string line;
    int number = 0;
    // Commands are tried on this throwaway scale in file order, so a mistake in a line meant for a
    // late request shows up at load time.
    Scale probe;
    while (std::getline(in, line)) {
        ++number;
        // load_scale_script reads the file in binary, so CR LF line ends arrive with their CR.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#')
            continue;
        ScriptLine entry{0, line.substr(start)};
        if (entry.command[0] == '@') {
            char *end;
            long at = strtol(entry.command.c_str() + 1, &end, 10);
            // A blank must follow the number: "@3 stable" is request 3, while "@3stable" and "@0
            // stable" are refused. A lone "@" reads as 0 and fails too.
            if (at < 1 || (*end != ' ' && *end != '\t')) {
                error = "line " + std::to_string(number) + ": @N must be a request number from 1";
                return false;
            }
            entry.at_request = (int)at;
            entry.command = std::string(end + strspn(end, " \t"));
        }
        std::string message;
        bool is_quit = entry.command.compare(0, 4, "quit") == 0;  // the service loop's own
        if (!is_quit && !apply_command(probe, entry.command, message)) {
            error = "line " + std::to_string(number) + ": " + message;
            return false;
        }
        lines.push_back(entry);
    }
    return true;
}

std::string describe(const Scale &s)
{
    std::string text = "load " + kg(s.load) + " gross " + kg(gross_reading(s)) + " net " +
                       kg(net_reading(s)) + " tare " + kg(s.tare);
    text += s.stable ? " stable" : " unstable";
    if (is_at_zero(s))
        text += " zero";
    if (is_overloaded(s))
        text += " OVERLOAD";
    if (is_below_zero_range(s))
        text += " UNDERLOAD";
    // Indexed by Scale::Fault, so the entries must keep the enum's order and a new fault needs one
    // here and in fault_name.
    static const char *const faults[] = {"", " fault:silent", " fault:close", " fault:reset",
                                         " fault:stray"};
    return text + faults[s.fault];
}

const char *const SCALE_COMMAND_HELP =
    "  load KG        the platform carries KG in all (e.g. load 0.35)\n"
    "  add KG         put KG more on the platform (negative: take off)\n"
    "  remove         empty the platform\n"
    "  overload       load it just past capacity (readings show the upper mark)\n"
    "  unstable [N]   readings unstable, for the next N requests or until 'stable'\n"
    "  stable         readings stable\n"
    "  resolution R   0: normal step, 1: fine step\n"
    "  silent         do not answer the next request\n"
    "  close          close the connection instead of answering the next request\n"
    "  reset          reset the connection instead of answering the next request\n"
    "  stray          send a frame of another command before the next reply\n"
    "  status         show the state\n"
    "  quit           stop the simulator\n";
