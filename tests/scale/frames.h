// Frames of the scale protocol as the fake scale service sends them.
#pragma once

#include <stdint.h>

#include <string>

// A whole frame: header (02 00, cmd, length, 00), payload, CR LF.
inline std::string frame(int cmd, const std::string &payload)
{
    size_t length = payload.size() + 8;
    std::string f = {'\x02', '\x00', (char)cmd, (char)(length & 0xFF), (char)(length >> 8),
                     '\x00'};
    return f + payload + "\r\n";
}

inline std::string le16(int v)
{
    return {(char)(v & 0xFF), (char)((v >> 8) & 0xFF)};
}

// A reply of a tare command or of send_zero: the status, then the text.
inline std::string status_reply(int cmd, int status, const std::string &text = "")
{
    return frame(cmd, le16(status) + text);
}

// A reply to 0x95: the three flag bytes, the weight field in bytes 9-18
// (padded with NULs when shorter; a longer one runs on) and the tare field.
inline std::string reading_reply(int b6, int b7, int b8, const std::string &weight,
                                 const std::string &tare)
{
    std::string w = weight;
    if (w.size() < 10)
        w.resize(10, '\0');
    return frame(0x95, std::string{(char)b6, (char)b7, (char)b8} + w + tare + std::string(1, '\0'));
}

inline std::string bytes(std::initializer_list<int> list)
{
    std::string s;
    for (int b : list)
        s += (char)b;
    return s;
}
