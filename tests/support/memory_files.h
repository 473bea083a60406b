// Files kept in memory behind the platform table's file entries, by the
// path the library gives: no disk, no directory, nothing left behind.
#pragma once

#include <optional>
#include <string>

// Puts the file entries into the table; every file is gone.
void use_memory_files();
void remove_all_memory_files();

std::optional<std::string> memory_file(const std::string &path);  // nullopt: no such file
void put_memory_file(const std::string &path, const std::string &bytes);
void remove_memory_file(const std::string &path);
