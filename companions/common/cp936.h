// Texts cross the library as code page 936 (GB2312/GBK) bytes; the
// companion programs show and store them as UTF-8.
#pragma once

#include <string>

std::string gbk_to_utf8(const std::string &bytes);

// True when byte b begins a double-byte character of code page 936.
inline bool gbk_lead_byte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
