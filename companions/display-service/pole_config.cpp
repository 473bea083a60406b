/*
 * Turns the [display] keys of station.ini into a PoleConfig, checking each value against what the
 * layout and link code can work with. parse_pole_config looks the keys up one by one through a
 * shared helper, which stops at the first bad value and words the error; device= goes on to
 * parse_pole_device. The later code relies on these ranges, for instance when rows indexes the
 * welcome lines.
 */
#include "pole_config.h"

bool parse_pole_device(const std::string &value, PrinterOutput &device, std::string &error)
{
    std::string kind = ini_lower(value.substr(0, value.find(':')));
    std::string plain = value;
    bool ok = false;
    if (kind == "com") {
        // Pole displays take 8 data bits, no parity, one stop bit; the port
        // is opened so, and the framing may be written out.
        size_t comma = value.find(',');
        // For com:COM2:9600,8,N,1 the part from the first comma must be exactly ,8,N,1 in either
        // case; parse_output then gets com:COM2:9600.
        ok = comma == std::string::npos || ini_lower(value.substr(comma)) == ",8,n,1";
        plain = value.substr(0, comma);
    } else if (kind == "tcp") {
        // The search starts after "tcp:", so the colon found is the one before the port.
        ok = value.find(':', 4) != std::string::npos;  // the port is not optional
    }
    std::string why;
    if (!ok || !parse_output(plain, device, why)) {
        error = "'" + value + "' is not com:COMn[:BAUD[,8,N,1]] or tcp:HOST:PORT";
        return false;
    }
    // Keeps the value as written, framing included, for the messages that name the display.
    device.text = value;
    return true;
}

bool parse_pole_config(const IniLookup &lookup, PoleConfig &config, std::string &error)
{
    // Filled aside and copied out only if every key is good, so a failure leaves the caller's
    // config as it was.
    PoleConfig c;
    bool ok = true;
    // A missing key keeps its default, and after the first failure the remaining keys are skipped.
    // The reason starts as wanted; a parser may replace it, as the one for device does.
    auto key = [&](const char *name, auto use, const char *wanted) {
        if (!ok)
            return;
        std::optional<std::string> raw = lookup("display", name);
        if (!raw)
            return;
        std::string value = ini_trimmed(*raw);
        std::string why = wanted;
        if (!use(value, why)) {
            error = std::string("[display] ") + name + "=" + value + ": " + why;
            ok = false;
        }
    };
    key("device", [&](const std::string &v, std::string &why) {
        return parse_pole_device(v, c.device, why);
    }, "");
    key("protocol", [&](const std::string &v, std::string &) {
        if (ini_lower(v) != "vfd" && ini_lower(v) != "led8")
            return false;
        c.protocol = ini_lower(v) == "vfd" ? PoleProtocol::Vfd : PoleProtocol::Led8;
        return true;
    }, "the protocol is vfd or led8");
    key("columns", [&](const std::string &v, std::string &) {
        return ini_number(v, 16, 40, c.columns);
    }, "columns is 16 to 40");
    key("rows", [&](const std::string &v, std::string &) {
        return ini_number(v, 2, MAX_POLE_ROWS, c.rows);
    }, "rows is 2 to 4");
    key("encoding", [&](const std::string &v, std::string &) {
        if (ini_lower(v) != "gb2312" && ini_lower(v) != "ascii")
            return false;
        c.encoding = ini_lower(v) == "gb2312" ? PoleEncoding::Gb2312 : PoleEncoding::Ascii;
        return true;
    }, "encoding is gb2312 or ascii");
    key("table", [&](const std::string &v, std::string &) {
        return ini_number(v, 0, 255, c.table);
    }, "the character table is 0 to 255");
    key("timeout", [&](const std::string &v, std::string &) {
        return ini_number(v, 100, 30000, c.timeout_ms);
    }, "timeout is 100 to 30000 (ms)");
    key("retry", [&](const std::string &v, std::string &) {
        return ini_number(v, 100, 60000, c.retry_ms);
    }, "retry is 100 to 60000 (ms)");
    // All four lines are read whatever rows is: with rows=2, welcome3 is accepted but form_rows
    // does not use it.
    for (int i = 0; i < MAX_POLE_ROWS; ++i) {
        std::string name = "welcome" + std::to_string(i + 1);
        key(name.c_str(), [&](const std::string &v, std::string &) {
            c.welcome[i] = v;
            return true;
        }, "");
    }
    if (ok)
        config = c;
    return ok;
}
