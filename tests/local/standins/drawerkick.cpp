// Stand-in for the drawer program c:\Quelvane\DrawerKick.exe: each start
// appends one line with its command line and show state to
// c:\Quelvane\DrawerKick.starts, then does what c:\Quelvane\DrawerKick.act
// says: "exit N" ends with code N, "hang" waits for a minute; without the
// file it exits 0.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

bool append_start(const char *line, int n)
{
    // Two starts at once may both be appending: retry while the other holds it.
    for (int attempt = 0; attempt < 250; ++attempt) {
        HANDLE h = CreateFileA("c:\\Quelvane\\DrawerKick.starts", FILE_APPEND_DATA,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, NULL);
        if (h != INVALID_HANDLE_VALUE) {
            DWORD written;
            WriteFile(h, line, (DWORD)n, &written, NULL);
            CloseHandle(h);
            return true;
        }
        Sleep(20);
    }
    return false;
}

int act()
{
    char what[64] = {};
    FILE *f = fopen("c:\\Quelvane\\DrawerKick.act", "rb");
    if (!f)
        return 0;
    fread(what, 1, sizeof what - 1, f);
    fclose(f);
    if (!strncmp(what, "hang", 4)) {
        Sleep(60000);
        return 0;
    }
    return !strncmp(what, "exit ", 5) ? atoi(what + 5) : 0;
}

}  // namespace

int main()
{
    STARTUPINFOA si;
    GetStartupInfoA(&si);
    int show = (si.dwFlags & STARTF_USESHOWWINDOW) ? si.wShowWindow : -1;
    char line[1024];
    int n = snprintf(line, sizeof line, "cmd=[%s] show=%d\r\n", GetCommandLineA(), show);
    if (!append_start(line, n))
        return 1;
    return act();
}
