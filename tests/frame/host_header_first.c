/* A host that includes the library's header before <windows.h> and
 * <winspool.h>, and so meets the spooler's OpenPrinter macro after the
 * header: OpenPrinter must still be the library's, and the spooler's
 * function stays reachable as OpenPrinterA. Also the buffer sizes, the
 * status bits and the function-pointer types of a GetProcAddress host,
 * through both conventions. Built as C and as C++, with and without
 * WIN32_LEAN_AND_MEAN; exit status 0 when every answer is right. */
#include "TARN_Interface.h"

#include <windows.h>
#include <winspool.h>

#include <stdio.h>

static int failures;

static void expect(const char *what, int got, int want)
{
    if (got != want) {
        printf("%s: got %d, want %d\n", what, got, want);
        ++failures;
    }
}

/* GetProcAddress's FARPROC through the generic function type: a cast
 * between two other function types draws -Wcast-function-type. */
#define TAKE(type, name) ((type)(void (*)(void))GetProcAddress(dll, name))

/* The spooler's own function, by its full name and its own type. */
typedef BOOL(WINAPI *spooler_open)(LPSTR, LPHANDLE, LPPRINTER_DEFAULTSA);

int main(void)
{
    HANDLE printer = NULL;
    spooler_open open_spooled = OpenPrinterA;
    HMODULE dll = LoadLibraryA("TARN_Interface.dll");
    TARN_PFN_read_standard read_cdecl;
    TARN_PFN_read_standard_stdcall read_stdcall;
    TARN_PFN_OpenPrinter_stdcall open_stdcall;
    TARN_PFN_SetDTRControl set_dtr;

    setvbuf(stdout, NULL, _IONBF, 0);
    expect("OpenPrinter", OpenPrinter(), RC_OK);
    expect("OpenPrinterA of a printer that is not there",
           open_spooled((LPSTR) "no such printer", &printer, NULL), FALSE);
    expect("TARN_READING_SIZE", TARN_READING_SIZE, 17);
    expect("TARN_BASEINFO_SIZE", TARN_BASEINFO_SIZE, 64);
    expect("TARN_TARE_TEXT_SIZE", TARN_TARE_TEXT_SIZE, 248);
    expect("status bits", TARN_READING_ZERO | TARN_READING_STABLE | TARN_READING_TARE, 7);

    expect("LoadLibrary", dll != NULL, 1);
    if (!dll)
        return 1;
    read_cdecl = TAKE(TARN_PFN_read_standard, "read_standard");
    read_stdcall = TAKE(TARN_PFN_read_standard_stdcall, "read_standard_stdcall");
    open_stdcall = TAKE(TARN_PFN_OpenPrinter_stdcall, "OpenPrinter_stdcall");
    set_dtr = TAKE(TARN_PFN_SetDTRControl, "SetDTRControl");
    expect("GetProcAddress", read_cdecl && read_stdcall && open_stdcall && set_dtr, 1);
    if (!read_cdecl || !read_stdcall || !open_stdcall || !set_dtr)
        return 1;
    /* A NULL buffer is refused before the scale is asked. */
    expect("read_standard(NULL)", read_cdecl(NULL), RC_FAIL);
    expect("read_standard_stdcall(NULL)", read_stdcall(NULL), RC_FAIL);
    expect("OpenPrinter_stdcall", open_stdcall(), RC_OK);
    expect("SetDTRControl", set_dtr(5), 1);
    printf("%d failure(s)\n", failures);
    return failures != 0;
}
