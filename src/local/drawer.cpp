#include <ctype.h>

#include "TARN_Interface.h"
#include "local/base_dir.h"
#include "platform/platform.h"
#include "start/start.h"

namespace {

// A kick through a reachable printer takes milliseconds; a drawer program
// still busy after 3 s is waiting on a printer that the station's own
// time-out (3 s by default) gives up on as well.
enum { DRAWER_WAIT_MS = 3000, INI_VALUE_SIZE = 32 };

bool same_word(const char *a, const char *b)
{
    for (; *a && tolower((unsigned char)*a) == tolower((unsigned char)*b); ++a, ++b) {
    }
    return *a == *b;
}

// Whether the drawer program pulses the drawer through the printer
// ([drawer] output=printer in station.ini) and so can tell whether it did.
// Any other station has nothing to wait for.
bool drawer_on_printer()
{
    char path[PATH_SIZE], output[INI_VALUE_SIZE];
    make_path(path, sizeof path, "\\station.ini");
    platform.read_ini_value(path, "drawer", "output", output, sizeof output);
    return same_word(output, "printer");
}

// Runs the drawer program at path and waits up to DRAWER_WAIT_MS for it to
// exit: true when it said, with exit code 0, that the pulse went out. One
// still running then is ended.
bool kicked_through_printer(const char *path)
{
    void *process = platform.start_process(path);
    if (!process)
        return false;
    unsigned long exit_code = 1;
    bool exited = platform.wait_process(process, DRAWER_WAIT_MS) &&
                  platform.process_exit_code(process, &exit_code);
    if (!exited)
        platform.end_process(process, 255);
    platform.close_handle(process);
    return exited && exit_code == 0;
}

}  // namespace

// Through the printer the drawer program's exit code is the answer: 0 when
// the pulse went out. Otherwise success means only that it started.
int TARN_CDECL OpenCashDrawerEx(void)
{
    if (!library_started())
        return RC_FAIL;
    char path[PATH_SIZE];
    make_path(path, sizeof path, "\\DrawerKick.exe");
    if (!drawer_on_printer())
        return platform.start_hidden(path) >= 32 ? RC_OK : RC_FAIL;
    return kicked_through_printer(path) ? RC_OK : RC_FAIL;
}
