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
    // is still running after timeout_ms or did not start (which the
    // constructor says on stderr).
    int wait_exit(int timeout_ms = 10000);

private:
    HANDLE process_ = nullptr;
};

// True once something accepts connections on 127.0.0.1:port.
bool wait_for_port(int port, int timeout_ms = 10000);

// Whether socat, which the serial bridges need, is installed.
bool have_socat();

// The serial path for real: socat makes a pseudo-terminal, links it into
// the Wine prefix at wine_prefix (a Unix path) as dosdevices/comN, so that
// Wine opens \\.\COMn through it, and carries its bytes to 127.0.0.1:port and
// back; it ends after idle_seconds without traffic. True once the port
// exists; *process, when given, is socat's (the caller closes it).
bool bridge_com(const std::string &wine_prefix, int n, int port, int idle_seconds,
                HANDLE *process = nullptr);

// A file in the temporary directory holding text; its Windows path.
std::string temp_file(const std::string &name, const std::string &text);
