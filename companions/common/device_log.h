// What a service for real devices sent to its device and got back, as the
// operator reads it: the bytes as text, and the latest exchanges kept in a
// bounded log that a file mirrors for the station panel.
#pragma once

#include <string>
#include <vector>

// The bytes as printable text: C escapes for CR, LF, TAB and backslash, \xHH
// for every other control byte and every byte above 0x7E.
std::string shown_bytes(const std::string &bytes);

// The latest lines a service keeps.
const size_t DEVICE_LOG_KEPT = 200;

// One more line, "hh:mm:ss.mmm > bytes" ('>' sent to the device, '<' got
// from it), with a note in parentheses when one is given. Takes a lock and
// copies the text, nothing more.
void device_log_add(char direction, const std::string &bytes, const std::string &note = "");

// The kept lines, oldest first.
std::vector<std::string> device_log_lines();

// Mirrors the kept lines into the file at path, whenever they changed and at
// most four times a second, from a thread of its own: whoever reads the file
// (the station panel), and a file that cannot be written, never hold up the
// device.
void device_log_mirror(const std::string &path);
