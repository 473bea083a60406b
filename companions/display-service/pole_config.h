// The [display] section of c:\Quelvane\station.ini: the customer display
// that display-service.exe drives, how it is reached and what it can show.
#pragma once

#include <string>

#include "escpos/station.h"

enum class PoleProtocol { Vfd, Led8 };
enum class PoleEncoding { Gb2312, Ascii };

const int MAX_POLE_ROWS = 4;

struct PoleConfig {
    PrinterOutput device;  // Com or Tcp; Preview while no device= is given
    PoleProtocol protocol = PoleProtocol::Vfd;
    int columns = 20;
    int rows = 2;
    PoleEncoding encoding = PoleEncoding::Gb2312;
    int table = 0;          // the n of ESC t n
    int timeout_ms = 1000;  // connecting, and a write the display does not take
    int retry_ms = 1000;    // between attempts to reach a display that is away
    // The form's lines, code page 936 bytes.
    std::string welcome[MAX_POLE_ROWS] = {"WELCOME"};
};

// Fills config from the [display] keys that lookup finds; false with the
// reason ("[display] rows=9: ...") for the first value that cannot be used.
bool parse_pole_config(const IniLookup &lookup, PoleConfig &config, std::string &error);

// Parses device=: com:COMn[:BAUD[,8,N,1]] or tcp:HOST:PORT.
bool parse_pole_device(const std::string &value, PrinterOutput &device, std::string &error);
