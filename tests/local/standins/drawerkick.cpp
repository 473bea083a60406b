// Stand-in for the drawer program c:\Quelvane\DrawerKick.exe: each start
// appends one line with its command line and show state to
// c:\Quelvane\DrawerKick.starts.
#include <windows.h>

#include <stdio.h>

int main()
{
    STARTUPINFOA si;
    GetStartupInfoA(&si);
    int show = (si.dwFlags & STARTF_USESHOWWINDOW) ? si.wShowWindow : -1;
    char line[1024];
    int n = snprintf(line, sizeof line, "cmd=[%s] show=%d\r\n", GetCommandLineA(), show);

    // Two starts at once may both be appending: retry while the other holds it.
    for (int attempt = 0; attempt < 250; ++attempt) {
        HANDLE h = CreateFileA("c:\\Quelvane\\DrawerKick.starts", FILE_APPEND_DATA,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, NULL);
        if (h != INVALID_HANDLE_VALUE) {
            DWORD written;
            WriteFile(h, line, (DWORD)n, &written, NULL);
            CloseHandle(h);
            return 0;
        }
        Sleep(20);
    }
    return 1;
}
