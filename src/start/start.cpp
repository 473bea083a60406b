#include "start/start.h"

#include <atomic>

#include "platform/platform.h"
#include "link/link.h"
#include "local/trace.h"
#include "print/print.h"

// Held by every process that has the library loaded; the first one of the
// logon session (the station's till) owns the print job's files.
static const char STATION_MUTEX[] = "Local\\TARN_Interface.loaded";

bool library_start()
{
    trace_start();
    // The hand-off markers and a spool of an earlier run: text spooled but
    // never handed off before the host last ended is discarded. Another
    // process of the station that has us loaded may be in the middle of a
    // job: its files stay.
    if (platform.first_to_hold(STATION_MUTEX))
        clear_print_job();
    if (!winsock_startup())
        return false;
    // A service that is not listening yet does not fail the start-up: every
    // operation opens its link again on demand. Each connect is bounded.
    open_service_links();
    return true;
}

enum start_state { START_NONE, START_PENDING, START_RUNNING, START_DONE };
static std::atomic<int> start_state{START_NONE};
static std::atomic<bool> winsock_started{false};
static void *start_ended;

// Runs the start-up once, on whichever comes first: its thread, or a call
// made before that thread began (the thread begins only once the loader
// lock is free, and a host may call us from its own DllMain).
static void run_start()
{
    int pending = START_PENDING;
    if (!start_state.compare_exchange_strong(pending, START_RUNNING))
        return;
    winsock_started = library_start();
    start_state = START_DONE;
    platform.set_event(start_ended);
}

void library_attach()
{
    // A host that frees us while another of its threads is in a call, or
    // loads us again, finds the one instance with its links still here.
    platform.pin_module((const void *)&library_attach);
    start_ended = platform.make_event(true);
    start_state = START_PENDING;
    if (start_ended)
        platform.start_thread(run_start);
}

bool library_started()
{
    int state = start_state;
    if (state == START_DONE)
        return winsock_started;
    if (state == START_NONE)
        return true;
    run_start();
    if (start_state != START_DONE && !platform.wait_event(start_ended, START_WAIT_MS))
        return false;
    return winsock_started;
}
