// Kept alone in its file so that a unit test can link a failing pair of its
// own in place of these.
#include "platform/os.h"
#include "print/print.h"

bool spool_put(FILE *f, const char *bytes, size_t length)
{
    return fwrite(bytes, 1, length, f) == length;
}

bool spool_close(FILE *f)
{
    return fclose(f) == 0;
}

bool spool_cut(const char *path, long size)
{
    return os_truncate_file(path, (unsigned long)size);
}
