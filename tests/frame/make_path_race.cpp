// make_path on two threads at once, built natively under ThreadSanitizer: the
// drawer call makes its path without any lock, beside the print calls and
// the log. A buffer of the library's own that both fill is a data race the
// sanitizer reports (and fails the run for), even where the bytes written
// happen to be the same.
#include <stdio.h>
#include <string.h>

#include <thread>

#include "local/base_dir.h"

static bool all_whole = true;

static void make_paths(const char *name, const char *want)
{
    for (int i = 0; i < 2000; ++i) {
        char path[PATH_SIZE];
        make_path(path, sizeof path, name);
        if (strcmp(path, want) != 0)
            all_whole = false;
    }
}

int main()
{
    std::thread drawer(make_paths, "\\DrawerKick.exe", "c:\\Quelvane\\DrawerKick.exe");
    std::thread print(make_paths, "\\print.tmp", "c:\\Quelvane\\print.tmp");
    drawer.join();
    print.join();
    puts(all_whole ? "every path whole" : "a path came out wrong");
    return all_whole ? 0 : 1;
}
