// The [scale] section of c:\Quelvane\station.ini: which port the scale is
// on, the protocol it speaks and how long to wait for it.
#pragma once

#include <string>

#include "escpos/station.h"
#include "scale_protocol.h"

struct ScaleConfig {
    PrinterOutput device;  // com or tcp only
    bool has_device = false;
    ScaleProtocol protocol = ScaleProtocol::Sma;
    int timeout_ms = 300;     // each answer of the scale
    int stability_ms = 3000;  // how long zero and tare wait for a steady weight
};

// Fills config from the [scale] keys that lookup finds; false with the
// reason ("[scale] protocol=x: ...") for the first that cannot be used, or
// when device= is missing.
bool parse_scale_config(const IniLookup &lookup, ScaleConfig &config, std::string &error);

// Reads the [scale] section of the INI file at path.
bool read_scale_config(const char *path, ScaleConfig &config, std::string &error);

std::string describe(const ScaleConfig &config);
