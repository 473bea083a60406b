/*
 * Starts companion programs for a test, waits on them and ends them, and prepares what they need,
 * such as a serial link or a file. A Program owns one process handle from its constructor to its
 * destructor, which kills whatever still runs. wait_for_port and bridge_com poll until a port
 * accepts or a link appears, since a started process is not ready at once. winsock2.h comes first
 * because windows.h would otherwise pull in the older winsock.h, whose declarations clash.
 */
#include <winsock2.h>

#include "programs.h"

#include <cstdio>

#include "common/connect.h"
#include "common/listen.h"

Program::Program(const std::string &exe, const std::string &arguments, const std::string &output)
{
    // The handles must be inheritable, or the child could not use them as its standard streams.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE nul = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &inherit, OPEN_EXISTING, 0, nullptr);
    HANDLE out = output.empty() ? nul
                                : CreateFileA(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                              &inherit, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nul;
    si.hStdOutput = si.hStdError = out;
    PROCESS_INFORMATION pi = {};
    std::string command = "\"" + exe + "\" " + arguments;
    if (CreateProcessA(exe.c_str(), &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                       &pi)) {
        CloseHandle(pi.hThread);
        process_ = pi.hProcess;
    } else {
        // Rare, and otherwise seen only as the -1 of wait_exit.
        fprintf(stderr, "could not start %s: error %lu\n", exe.c_str(), GetLastError());
    }
    // The child holds its own inherited copies by now. With an empty output, out is nul itself and
    // must be closed only once.
    if (out != nul && out != INVALID_HANDLE_VALUE)
        CloseHandle(out);
    CloseHandle(nul);
}

Program::~Program()
{
    if (!process_)
        return;
    // A zero timeout only asks whether it still runs. After the kill, the wait gives it up to 5
    // seconds to be gone, as TerminateProcess returns before that.
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_, 9);
        WaitForSingleObject(process_, 5000);
    }
    CloseHandle(process_);
}

int Program::wait_exit(int timeout_ms)
{
    if (!process_ || WaitForSingleObject(process_, timeout_ms) != WAIT_OBJECT_0)
        return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return (int)code;
}

bool wait_for_port(int port, int timeout_ms)
{
    start_sockets();
    // Counts the sleeps alone, so time spent connecting comes on top of timeout_ms.
    for (int waited = 0; waited < timeout_ms; waited += 50) {
        SOCKET s = connect_loopback(port);
        if (s != INVALID_SOCKET) {
            closesocket(s);
            return true;
        }
        Sleep(50);
    }
    return false;
}

static const char SOCAT[] = "/usr/bin/socat";

bool have_socat()
{
    return GetFileAttributesA((std::string("Z:") + SOCAT).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool bridge_com(const std::string &wine_prefix, int n, int port, int idle_seconds,
                HANDLE *process)
{
    std::string unix_link = wine_prefix + "/dosdevices/com" + std::to_string(n);
    std::string link = "Z:" + unix_link;
    DeleteFileA(link.c_str());  // a link left by an earlier run
    // Started by its Unix path on the command line: Wine runs it as a Unix
    // program, with no Windows handles to inherit.
    std::string command = std::string(SOCAT) + " -T " + std::to_string(idle_seconds) +
                          " pty,raw,echo=0,link=" + unix_link + " tcp:127.0.0.1:" +
                          std::to_string(port);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
        return false;
    CloseHandle(pi.hThread);
    if (process)
        *process = pi.hProcess;
    else
        CloseHandle(pi.hProcess);
    // A leftover link would end this loop at once, hence the delete above. On false after 15
    // seconds *process is still set and the caller must close it.
    for (int waited = 0; waited < 15000; waited += 20) {
        if (GetFileAttributesA(link.c_str()) != INVALID_FILE_ATTRIBUTES)
            return true;
        Sleep(20);
    }
    return false;
}

std::string temp_file(const std::string &name, const std::string &text)
{
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    std::string path = std::string(dir) + name;
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(f, text.data(), (DWORD)text.size(), &written, nullptr);
    CloseHandle(f);
    return path;
}
