#include <stdio.h>
#include <string.h>

#include "frame/os.h"

static char base_dir[BASE_DIR_SIZE];

// The directory is written afresh before every path is made from it.
void make_path(char *path, size_t size, const char *name)
{
    memset(base_dir, 0, sizeof base_dir);
    strcpy(base_dir, "c:\\Quelvane");
    snprintf(path, size, "%s%s", base_dir, name);
}
