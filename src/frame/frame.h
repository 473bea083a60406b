// Library frame: the install directory, the start-up run at load, and the
// thin seam over the Win32 calls that the file and process work needs.
#pragma once

#include <stddef.h>

#include "TARN_Interface.h"

// The install directory. Every path the library uses is base_dir followed by
// a file name that begins with a backslash, such as "\print.tmp".
enum { BASE_DIR_SIZE = 255, PATH_SIZE = 512 };
extern char base_dir[BASE_DIR_SIZE];

// Resets base_dir to "c:\Quelvane" and writes base_dir + name into path.
void make_path(char *path, size_t size, const char *name);

// Load-time start-up: removes the print files of an earlier run, starts
// Windows Sockets and opens both service links. false refuses the load.
bool library_start();

// Platform seam. The only place outside the link layer that calls Win32.
bool os_delete_file(const char *path);
unsigned os_start_hidden(const char *command_line);  // WinExec's result
void os_sleep_ms(unsigned ms);
unsigned long os_last_error();
unsigned long os_tick_count();
// Cuts the file at path back to size bytes; false when it cannot.
bool os_truncate_file(const char *path, unsigned long size);
