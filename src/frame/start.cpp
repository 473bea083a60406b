#include "frame/start.h"

#include "frame/call_lock.h"
#include "link/link.h"
#include "print/print.h"

bool library_start()
{
    // The hand-off markers and a spool of an earlier run: text spooled but
    // never handed off before the host last unloaded us is discarded.
    clear_print_job();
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
