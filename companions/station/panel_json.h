// The station's state and traffic written as the JSON the panel reads.
#pragma once

#include <string>

#include "display_service.h"
#include "scale_service.h"

// A JSON string literal of UTF-8 text; bytes that are not UTF-8 become '?'.
std::string json_text(const std::string &utf8);

// Bytes as hexadecimal pairs separated by spaces: "0A 1B".
std::string hex_bytes(const unsigned char *bytes, size_t count);

// The local time "hh:mm:ss.mmm".
std::string clock_text();

std::string scale_json(const Scale &s, int requests);
std::string screen_json(const Screen &screen);
std::string scale_exchange_json(const ScaleExchange &x);
// Bytes on the scale link that began no request frame, dropped.
std::string scale_garbage_json(int count);
// A display command after it was applied to screen (ok) or left out (error).
std::string display_command_json(const std::string &command, bool ok, const std::string &error,
                                 const Screen &screen);
std::string display_garbage_json(const std::string &bytes);
