/*
 * Builds the ini text that turns tracing on, and parses the resulting trace file for comparison in
 * tests. read_trace_lines splits the file into stamp, thread and body; trace_entry then turns a
 * body back into raw bytes, by hex or by escapes depending on its first word. Malformed input is
 * reported as a test failure while parsing goes on.
 */
#include "rig/trace_file.h"

#include <stdio.h>
#include <stdlib.h>

#include <regex>

#include <gtest/gtest.h>

#include "rig/quelvane.h"

std::string trace_station_ini(unsigned long max_size)
{
    std::string ini = "[trace]\r\nfile=" + quelvane_path(TRACE_FILE_NAME) + "\r\n";
    if (max_size)
        ini += "max_size=" + std::to_string(max_size) + "\r\n";
    return ini;
}

std::vector<TraceLine> read_trace_lines(const std::string &path)
{
    std::vector<TraceLine> lines;
    std::optional<std::string> file = read_whole_file(path);
    // A file that does not open gives no lines and no failure, the same result as an empty one.
    if (!file)
        return lines;
    const std::string &text = *file;
    static const std::regex layout(
        "([0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}) \\[([0-9]+)\\] (.+)");
    size_t at = 0;
    for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
        std::string one = text.substr(at, end - at);
        std::smatch m;
        if (!std::regex_match(one, m, layout)) {
            ADD_FAILURE() << "not a trace line: \"" << one << "\"";
            continue;
        }
        lines.push_back({m[1], strtoul(m[2].str().c_str(), nullptr, 10), m[3]});
    }
    // After the last CR LF, at equals the file's size; anything less means trailing bytes without
    // a line end.
    EXPECT_EQ(at, text.size()) << "the file ends within a line";
    return lines;
}

namespace {

std::string bytes_of_hex(const std::string &hex)
{
    std::string bytes;
    // Each step covers two digits and a space: "02 00 95" is read at 0, 3 and 6, with the spaces
    // checked at 2 and 5.
    for (size_t i = 0; i + 1 < hex.size(); i += 3) {
        if (i > 0 && hex[i - 1] != ' ')
            ADD_FAILURE() << "hex bytes not one space apart: " << hex;
        bytes += (char)strtoul(hex.substr(i, 2).c_str(), nullptr, 16);
    }
    return bytes;
}

std::string unescaped(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash that ends the text has nothing to escape and is kept.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        // For \x41, i now stands on the x; the two digits after it give one byte and are skipped.
        // An unlisted character stands for itself, which also undoes a doubled backslash.
        char c = text[++i];
        if (c == 'n')
            out += '\n';
        else if (c == 'r')
            out += '\r';
        else if (c == 't')
            out += '\t';
        else if (c == 'x' && i + 2 < text.size())
            out += (char)strtoul(text.substr(i + 1, 2).c_str(), nullptr, 16), i += 2;
        else
            out += c;
    }
    return out;
}

}  // namespace

std::string trace_entry(const std::string &body)
{
    for (const char *kind : {"dump", "sent", "received"}) {
        // The space is part of the match, so a text starting with "dumped" is still unescaped as
        // text.
        std::string prefix = std::string(kind) + " ";
        if (body.compare(0, prefix.size(), prefix) == 0)
            return std::string(kind) + ":" + bytes_of_hex(body.substr(prefix.size()));
    }
    return unescaped(body);
}

std::string hex_of(const std::string &bytes)
{
    std::string hex;
    char two[4];
    // Unsigned matters: a signed 0x95 would be widened to FFFFFF95 and cut to "FFF" by the buffer.
    for (unsigned char b : bytes) {
        snprintf(two, sizeof two, "%02X", b);
        if (!hex.empty())
            hex += ' ';
        hex += two;
    }
    return hex;
}
