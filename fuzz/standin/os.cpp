// The Win32 seam of platform/os.h on POSIX. Paths stay as the library makes
// them ("c:\Quelvane\print.tmp"): on Linux that is one file name in the
// working directory, which the targets set to a private directory.
#include <errno.h>
#include <stdio.h>
#include <unistd.h>

#include "platform/os.h"
#include "standin/service.h"

bool os_delete_file(const char *path)
{
    return remove(path) == 0;
}

unsigned os_start_hidden(const char *)
{
    return 2;  // WinExec's "file not found": nothing is started here
}

void os_sleep_ms(unsigned) {}

unsigned long os_last_error()
{
    return (unsigned long)errno;
}

unsigned long os_tick_count()
{
    return service_clock_ms;
}

bool os_truncate_file(const char *path, unsigned long size)
{
    return truncate(path, (off_t)size) == 0;
}

unsigned long os_thread_id()
{
    return 1;  // a fuzz target calls on one thread
}
