#include "TARN_Interface.h"
#include "frame/os.h"
#include "frame/start.h"

// The drawer program does the work; success means only that it started.
int TARN_CDECL OpenCashDrawerEx(void)
{
    if (!library_started())
        return RC_FAIL;
    char path[PATH_SIZE];
    make_path(path, sizeof path, "\\DrawerKick.exe");
    return os_start_hidden(path) >= 32 ? RC_OK : RC_FAIL;
}
