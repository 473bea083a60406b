#include "device_log.h"

#include <stdio.h>

std::string shown_bytes(const std::string &bytes)
{
    std::string text;
    for (unsigned char c : bytes) {
        if (c == '\r' || c == '\n' || c == '\t' || c == '\\') {
            text += '\\';
            text += c == '\r' ? 'r' : c == '\n' ? 'n' : c == '\t' ? 't' : '\\';
        } else if (c < 0x20 || c > 0x7E) {
            char hex[5];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            text += hex;
        } else {
            text += (char)c;
        }
    }
    return text;
}
