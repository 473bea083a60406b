// The companion programs run as child processes of a test.
#pragma once

#include <windows.h>

#include <string>

// A program running until the object goes, its standard streams on NUL, or
// its output and errors into the file at output (a Windows path).
class Program {
public:
    Program(const std::string &exe, const std::string &arguments, const std::string &output = "");
    ~Program();
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    bool started() const { return process_ != nullptr; }
    // Waits for the program to end by itself; its exit code, or -1 when it
    // is still running after timeout_ms.
    int wait_exit(int timeout_ms = 10000);

private:
    HANDLE process_ = nullptr;
};

// True once something accepts connections on 127.0.0.1:port.
bool wait_for_port(int port, int timeout_ms = 10000);

// A file in the temporary directory holding text; its Windows path.
std::string temp_file(const std::string &name, const std::string &text);
