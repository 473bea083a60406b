// The install directory c:\Quelvane of the test prefix: files made and read
// back byte for byte.
#pragma once

#include <optional>
#include <string>

std::string quelvane_path(const std::string &name);  // "c:\Quelvane\" + name
void quelvane_make_dir();
void write_quelvane_file(const std::string &name, const std::string &bytes);
std::optional<std::string> read_quelvane_file(const std::string &name);
bool quelvane_file_exists(const std::string &name);
void remove_quelvane_file(const std::string &name);
