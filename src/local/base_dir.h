// The install directory and the paths the library makes in it.
#pragma once

#include <stddef.h>

// Every path the library uses is the install directory followed by a file
// name that begins with a backslash, such as "\print.tmp".
enum { BASE_DIR_SIZE = 255, PATH_SIZE = 512 };

// Writes "c:\Quelvane" followed by name into path.
void make_path(char *path, size_t size, const char *name);
