#include <ctype.h>

#include "TARN_Interface.h"
#include "platform/os.h"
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
    os_read_ini_value(path, "drawer", "output", output, sizeof output);
    return same_word(output, "printer");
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
        return os_start_hidden(path) >= 32 ? RC_OK : RC_FAIL;
    unsigned long exit_code = 1;
    bool kicked =
        os_run_hidden(path, DRAWER_WAIT_MS, &exit_code) == RUN_EXITED && exit_code == 0;
    return kicked ? RC_OK : RC_FAIL;
}
