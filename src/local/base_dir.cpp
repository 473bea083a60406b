#include <stdio.h>

#include "local/base_dir.h"

static const char BASE_DIR[] = "c:\\Quelvane";
static_assert(sizeof BASE_DIR <= BASE_DIR_SIZE, "the install directory fits its buffer");

// Written into the caller's own buffer: the drawer call makes its path
// without any lock, beside the print calls and the log on other threads.
void make_path(char *path, size_t size, const char *name)
{
    snprintf(path, size, "%s%s", BASE_DIR, name);
}
