// DrawerKick.exe: the drawer program of c:\Quelvane. This station has no
// drawer wired to it, so each kick is recorded in c:\Quelvane\DrawerKick.log
// with its local time.
#include <windows.h>

#include <stdio.h>

int main()
{
    SYSTEMTIME t;
    GetLocalTime(&t);
    FILE *f = fopen("c:\\Quelvane\\DrawerKick.log", "ab");
    if (!f)
        return 1;
    fprintf(f, "%04d-%02d-%02d %02d:%02d:%02d.%03d drawer opened\r\n", t.wYear, t.wMonth, t.wDay,
            t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
    return fclose(f) == 0 ? 0 : 1;
}
