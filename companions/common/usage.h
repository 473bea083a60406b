// How a companion program ends at an argument it does not take.
#pragma once

#include <stdio.h>
#include <string.h>

// --help or -h: the usage on standard output, exit status 0; anything else:
// the usage on standard error, 2. With detail, usage is a format with one
// %s that detail fills in.
inline int usage_exit(const char *argument, const char *usage, const char *detail = nullptr)
{
    bool asked = !strcmp(argument, "--help") || !strcmp(argument, "-h");
    FILE *to = asked ? stdout : stderr;
    if (detail)
        fprintf(to, usage, detail);
    else
        fputs(usage, to);
    return asked ? 0 : 2;
}
