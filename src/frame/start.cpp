#include "frame/call_lock.h"
#include "frame/frame.h"
#include "link/link.h"

// Files of an earlier run: the hand-off markers and the spool. Text spooled
// but never handed off before the host last unloaded us is discarded.
static const char *const stale_files[] = {
    "\\~Err.tmp", "\\~Ok.tmp", "\\~print.tmp", "\\print.tmp",
};

bool library_start()
{
    char path[PATH_SIZE];
    for (const char *name : stale_files) {
        make_path(path, sizeof path, name);
        os_delete_file(path);
    }
    if (!winsock_startup())
        return false;
    // A service that is not listening yet does not stop the load: every
    // operation opens its link again on demand. Each connect is bounded, so
    // a service that does not accept holds the load for seconds at most.
    {
        calls_held scale(SCALE_CALLS);
        ensure_scale_link();
    }
    {
        calls_held display(DISPLAY_CALLS);
        ensure_display_link();
    }
    return true;
}
