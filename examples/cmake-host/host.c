/*
 * host.c -- the smallest host of the TARN_Interface kit: reads the scale
 * through both calling conventions and exits with 0 when both readings are
 * whole and alike.
 */
#include <stdio.h>
#include <string.h>

#include "TARN_Interface.h"

int main(void)
{
    char cdecl_reading[32] = {0};
    char stdcall_reading[32] = {0};
    int cdecl_result = read_standard(cdecl_reading);
    int stdcall_result = read_standard_stdcall(stdcall_reading);

    printf("TARN_Interface %s\n", TARN_INTERFACE_VERSION);
    printf("read_standard         -> %d  %s\n", cdecl_result, cdecl_reading + 1);
    printf("read_standard_stdcall -> %d  %s\n", stdcall_result, stdcall_reading + 1);
    if (cdecl_result != RC_OK || stdcall_result != RC_OK)
        return 1;
    return memcmp(cdecl_reading, stdcall_reading, sizeof cdecl_reading) == 0 ? 0 : 2;
}
