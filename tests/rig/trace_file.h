// The library's trace file, read back as a technician's copy would be.
#pragma once

#include <string>
#include <vector>

struct TraceLine {
    std::string stamp;  // "2026-12-26 09:05:03.042"
    unsigned long thread = 0;
    std::string body;   // after "[thread] "
};

// The trace file's name in c:\Quelvane, and the station.ini that turns the
// trace on there (max_size 0: the key is left out).
const char TRACE_FILE_NAME[] = "trace.log";
std::string trace_station_ini(unsigned long max_size = 0);

// Every line of the file at path, which must end in CR LF; a line that is
// not "STAMP [THREAD] BODY" fails the test and is left out.
std::vector<TraceLine> read_trace_lines(const std::string &path);

// What the library was given, from a line's body: a text with its escapes
// undone, or "dump:" and the bytes of a dump. Sent and received bytes are
// "sent:" and "received:" and the bytes.
std::string trace_entry(const std::string &body);

// "02 00 95" for the bytes 02 00 95.
std::string hex_of(const std::string &bytes);
