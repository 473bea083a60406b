/* A host written in plain C against the public header and the MinGW import
 * library, calling through both conventions. Exit status 0 when every
 * answer is right. */
#include <windows.h> /* the whole of it: winspool.h's OpenPrinter macro too */

#include <stdio.h>

#include "TARN_Interface.h"

static int failures;

static void expect(const char *what, int got, int want)
{
    if (got != want) {
        printf("%s: got %d, want %d\n", what, got, want);
        ++failures;
    }
}

int main(void)
{
    setvbuf(stdout, NULL, _IONBF, 0);
    expect("OpenPrinter", OpenPrinter(), RC_OK);
    expect("OpenPrinter_stdcall", OpenPrinter_stdcall(), RC_OK);
    expect("SetUnitPrice_stdcall", SetUnitPrice_stdcall(99), RC_OK);
    expect("SetDTRControl", SetDTRControl(3), 1);
    expect("ClearDTRControl_stdcall", ClearDTRControl_stdcall(3), 1);
    expect("PrintText", PrintText("x", 11), RC_SIZE_LOW);
    expect("PrintText_stdcall", PrintText_stdcall("x", 73), RC_SIZE_HIGH);
    DisplayText_stdcall(1);
    IncreaseResolution();
    printf("%d failure(s)\n", failures);
    return failures != 0;
}
