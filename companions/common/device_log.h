// What a program sent to a device and got back, as the operator reads it.
#pragma once

#include <string>

// The bytes as printable text: C escapes for CR, LF, TAB and backslash, \xHH
// for every other control byte and every byte above 0x7E.
std::string shown_bytes(const std::string &bytes);
