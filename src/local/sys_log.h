// The system log: Sys.log in the install directory, one time-stamped entry
// per call, started afresh once it has grown past 4 MiB.
#pragma once

#include <time.h>

enum {
    SYS_LOG_LIMIT = 4194304,  // a larger file is deleted before the next entry
    LOG_STAMP_LENGTH = 24,    // "Tue Apr 05 09:05:03 2011"
};

// Appends the local time stamp and message, each ended by CR LF. Every
// failure is silent: the entry is lost and nothing else happens.
void write_sys_log(const char *message);

// Writes the 24-character stamp of t and a NUL into out.
void format_log_stamp(char out[LOG_STAMP_LENGTH + 1], const struct tm *t);
