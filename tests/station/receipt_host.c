/* receipt_host: prints one receipt as a host does, PrintText line by line
 * and then BeginPrint, in one process (the DLL clears print.tmp when it
 * loads, so the lines and the hand-off cannot be split over two tarnctl
 * runs). Prints each result; exits 0 when every call gave 240. */
#include <stdio.h>

#include "TARN_Interface.h"

static int call(const char *what, int result)
{
    printf("%s -> %d\n", what, result);
    return result == RC_OK;
}

int main(void)
{
    /* 收银台 (cashier), 苹果 (apples) in code page 936. */
    static const struct { const char *text; int size; } lines[] = {
        {"\xCA\xD5\xD2\xF8\xCC\xA8 STATION TEST", 32},
        {"\xC6\xBB\xB9\xFB Apples        3.08", 24},
        {"TOTAL 3.08", 32},
    };
    int ok = 1;
    setvbuf(stdout, NULL, _IONBF, 0);
    for (unsigned i = 0; i < sizeof lines / sizeof lines[0]; ++i)
        ok &= call("PrintText", PrintText(lines[i].text, lines[i].size));
    ok &= call("BeginPrint", BeginPrint());
    return ok ? 0 : 1;
}
