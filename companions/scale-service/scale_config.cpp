/*
 * Turns the [scale] section into a ScaleConfig through a table of keys, each with a function that
 * checks its value and stores it. read_scale_config supplies the lookup into a real INI file and
 * puts the path before an error; parse_scale_config works on whatever lookup it is given. The
 * values are gathered in a local copy, so the caller's config changes only when the whole section
 * is usable.
 */
#include "scale_config.h"

#include <windows.h>

bool parse_scale_config(const IniLookup &lookup, ScaleConfig &config, std::string &error)
{
    ScaleConfig c;
    struct Key {
        const char *name;
        const char *wanted;
        // Stores the value and returns true, or returns false. The reason starts out as the key's
        // wanted text, which a function may replace.
        bool (*use)(const std::string &, ScaleConfig &, std::string &);
    };
    static const Key KEYS[] = {
        {"device", "", [](const std::string &v, ScaleConfig &c, std::string &why) {
             // parse_output also knows outputs that are not a scale's port, so a value it accepts
             // is still refused unless it is com or tcp.
             if (!parse_output(v, c.device, why) ||
                 (c.device.kind != OutputKind::Com && c.device.kind != OutputKind::Tcp)) {
                 why = "the device is com:COMn[:BAUD[,DATA,PARITY,STOP]] or tcp:HOST:PORT";
                 return false;
             }
             c.has_device = true;
             return true;
         }},
        {"protocol", "the protocol is sma or sics", [](const std::string &v, ScaleConfig &c, std::string &) {
             std::string p = ini_lower(v);
             if (p != "sma" && p != "sics")
                 return false;
             c.protocol = p == "sma" ? ScaleProtocol::Sma : ScaleProtocol::Sics;
             return true;
         }},
        {"timeout", "timeout is 20 to 5000 (ms)", [](const std::string &v, ScaleConfig &c, std::string &) {
             return ini_number(v, 20, 5000, c.timeout_ms);
         }},
        {"stability", "stability is 0 to 8000 (ms)", [](const std::string &v, ScaleConfig &c, std::string &) {
             return ini_number(v, 0, 8000, c.stability_ms);
         }},
    };
    for (const Key &key : KEYS) {
        std::optional<std::string> raw = lookup("scale", key.name);
        // An absent key keeps the default of ScaleConfig; device, which has none, is checked after
        // the loop.
        if (!raw)
            continue;
        std::string value = ini_trimmed(*raw), why = key.wanted;
        // The first bad key ends the parsing: timeout=10 gives "[scale] timeout=10: timeout is 20
        // to 5000 (ms)".
        if (!key.use(value, c, why)) {
            error = std::string("[scale] ") + key.name + "=" + value + ": " + why;
            return false;
        }
    }
    if (!c.has_device) {
        error = "[scale] device= is missing: com:COMn[:BAUD[,DATA,PARITY,STOP]] or tcp:HOST:PORT";
        return false;
    }
    config = c;
    return true;
}

bool read_scale_config(const char *path, ScaleConfig &config, std::string &error)
{
    // Checked first so that an absent file is named as the cause.
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) {
        error = std::string(path) + " is missing: the scale's [scale] device= is configured there";
        return false;
    }
    if (!parse_scale_config([path](const char *section, const char *key) {
            return ini_value(path, section, key);
        }, config, error)) {
        error = std::string(path) + " " + error;
        return false;
    }
    return true;
}

std::string describe(const ScaleConfig &c)
{
    return c.device.text + ", " + (c.protocol == ScaleProtocol::Sma ? "sma" : "sics") +
           ", answers within " + std::to_string(c.timeout_ms) + " ms, stability wait " +
           std::to_string(c.stability_ms) + " ms";
}
