// c:\Quelvane\station.ini: where SpoolOut.exe prints and how DrawerKick.exe
// opens the drawer. Without the file every key has its default, which is
// the station without hardware: previews only, the drawer kick logged.
#pragma once

#include <functional>
#include <optional>
#include <string>

enum class OutputKind { Preview, Tcp, Com, Spooler, File };
enum class Cut { Full, Partial, None };
enum class Encoding { Gb18030, Ascii };
enum class DrawerOutput { Log, Printer };

struct PrinterOutput {
    OutputKind kind = OutputKind::Preview;
    std::string target;  // host, COMn, printer name or path
    int port = 9100;     // tcp
    int baud = 9600;     // com
    int data_bits = 8;   // com
    char parity = 'N';   // com: N, E, O, M or S
    int stop_bits = 1;   // com: 1 or 2
    std::string text;    // the value as written, for messages
};

struct StationConfig {
    PrinterOutput output;
    int paper_mm = 80;
    int columns = 48;  // of normal text across the paper
    Cut cut = Cut::Full;
    int feed_lines = 4;  // fed before the cut, so the last line clears the cutter
    Encoding encoding = Encoding::Gb18030;
    bool status = true;       // the printer answers real-time status queries
    int timeout_ms = 3000;    // connecting, each status answer, each whole send
    DrawerOutput drawer = DrawerOutput::Log;
    int pin = 2;
    int on_ms = 100;
    int off_ms = 500;
};

const char STATION_INI[] = "c:\\Quelvane\\station.ini";

// A key's value, or nothing when the key is absent.
using IniLookup = std::function<std::optional<std::string>(const char *section, const char *key)>;

// Fills config from the keys that lookup finds; false with the reason
// ("[printer] paper=70: ...") for the first value that cannot be used.
bool parse_station(const IniLookup &lookup, StationConfig &config, std::string &error);

// A key's value in the INI file at path, read with the profile API.
std::optional<std::string> ini_value(const char *path, const char *section, const char *key);
// A key of STATION_INI as the profile API reads it; nothing when absent.
std::optional<std::string> station_ini_value(const char *section, const char *key);

// Reads STATION_INI with the profile API; a missing file gives the defaults.
bool read_station_config(StationConfig &config, std::string &error);

// The small pieces of reading a station.ini value: lower case, without the
// spaces and tabs around it, and a whole decimal number within [low, high].
std::string ini_lower(std::string s);
std::string ini_trimmed(const std::string &s);
bool ini_number(const std::string &text, int low, int high, int &value);

// Parses one output= value: preview, tcp:HOST[:PORT],
// com:COMn[:BAUD[,DATA,PARITY,STOP]], spooler:NAME, file:PATH.
bool parse_output(const std::string &value, PrinterOutput &output, std::string &error);

// True for the transports on which the printer can answer: tcp and com.
bool output_answers(const PrinterOutput &output);
