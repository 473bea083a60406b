// The install directory c:\Quelvane of the test prefix: files made and read
// back byte for byte.
#pragma once

#include <optional>
#include <string>
#include <vector>

std::string quelvane_path(const std::string &name);  // "c:\Quelvane\" + name
void quelvane_make_dir();
void write_quelvane_file(const std::string &name, const std::string &bytes);
std::optional<std::string> read_quelvane_file(const std::string &name);
// The whole file at a Windows path; nullopt when it does not open.
std::optional<std::string> read_whole_file(const std::string &path);
bool quelvane_file_exists(const std::string &name);
void remove_quelvane_file(const std::string &name);

// Copies the program at source (a Windows path) to c:\Quelvane\name.
bool install_quelvane_program(const std::string &source, const std::string &name);
// Deletes c:\Quelvane\name, retrying for a while as the program may still
// be running.
void remove_quelvane_program(const std::string &name);
bool wait_quelvane_file(const std::string &name, int timeout_ms = 10000);

// The messages of Sys.log's entries in order; a line that is not a 24-byte
// time stamp where one belongs fails the test.
std::vector<std::string> sys_log_messages();

// Moves c:\Quelvane out of the way for the life of the guard, and puts it
// back however the scope ends, a failed assertion included: whatever the
// test left in a new c:\Quelvane is removed first.
class QuelvaneAway {
public:
    QuelvaneAway();
    ~QuelvaneAway();
    QuelvaneAway(const QuelvaneAway &) = delete;
    QuelvaneAway &operator=(const QuelvaneAway &) = delete;
    bool moved() const { return moved_; }

private:
    bool moved_;
};
