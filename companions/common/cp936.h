// Texts cross the library as code page 936 (GB2312/GBK) bytes; the
// companion programs show and store them as UTF-8.
#pragma once

#include <stddef.h>

#include <string>

std::string gbk_to_utf8(const std::string &bytes);

// True when byte b begins a double-byte character of code page 936.
inline bool gbk_lead_byte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

// True when the four bytes at p are a four-byte code of GB18030, the
// superset of code page 936 that a printer in Chinese mode takes: lead
// byte, digit, lead byte, digit.
inline bool gb18030_four_byte(const unsigned char *p, size_t left)
{
    auto digit = [](unsigned char b) { return b >= 0x30 && b <= 0x39; };
    return left >= 4 && gbk_lead_byte(p[0]) && digit(p[1]) && gbk_lead_byte(p[2]) && digit(p[3]);
}

// GB18030 bytes as UTF-8: the one- and two-byte codes as code page 936
// reads them, the four-byte codes from GB18030's own mapping (Wine has no
// code page 54936); a four-byte code that stands for no character is
// U+FFFD.
std::string gb18030_to_utf8(const std::string &bytes);
