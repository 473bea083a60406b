#include <winsock2.h>
#include <windows.h>

#include "pole_link.h"

#include <deque>

#include "common/device_log.h"
#include "escpos/transport.h"
#include "pole_layout.h"

namespace {

// While the display takes what it is sent, each screen is shown in turn (a
// few at most are held); while it is away, the newest replaces them all.
const size_t SCREENS_HELD = 8;

struct HeldScreen {
    std::string bytes;
    unsigned long serial;  // counted up by each show
};

struct Pending {
    CRITICAL_SECTION lock;
    HANDLE wake = nullptr;
    HANDLE thread = nullptr;
    std::deque<HeldScreen> screens;  // oldest first
    unsigned long serial = 0;
    bool away = false;  // the last attempt to reach the display failed
    bool stop = false;
};

Pending pending;
PoleConfig config;
PoleReport report;
std::string last_problem;  // said once until the display is reached again

void report_problem(const std::string &problem)
{
    if (problem != last_problem)
        report(problem + " (trying again)");
    last_problem = problem;
}

// A display sends nothing, so a TCP link with something to read has been
// closed or reset by the display (or the converter in front of it).
bool tcp_peer_gone(PrinterLink &link)
{
    if (link.kind != OutputKind::Tcp)
        return false;
    SOCKET s = (SOCKET)link.socket;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval now = {0, 0};
    if (select(0, &readable, nullptr, nullptr, &now) <= 0)
        return false;
    char drained[256];
    return recv(s, drained, sizeof drained, 0) <= 0;
}

bool close_if_dropped(PrinterLink &link, bool &open)
{
    if (!open || !tcp_peer_gone(link))
        return false;
    printer_close(link);
    open = false;
    report(config.device.text + ": the display closed the connection");
    return true;
}

// A display takes a screen of some tens of bytes at a time. Left to the
// system, a socket would queue hundreds of kilobytes of old screens for a
// display that stalls, to be replayed when it reads again; a small buffer
// lets the write time-out find the stall instead.
void keep_send_queue_short(PrinterLink &link)
{
    if (link.kind != OutputKind::Tcp)
        return;
    int size = 2048;
    setsockopt((SOCKET)link.socket, SOL_SOCKET, SO_SNDBUF, (const char *)&size, sizeof size);
}

// One attempt to put bytes on the display, opening it first when needed.
bool deliver(PrinterLink &link, bool &open, const std::string &bytes)
{
    std::string error;
    close_if_dropped(link, open);
    if (!open) {
        StationConfig station;
        station.output = config.device;
        station.timeout_ms = config.timeout_ms;
        bool opened = printer_open(station, link, error);
        if (opened)
            keep_send_queue_short(link);
        std::string init = pole_init_bytes(config);
        if (!opened || !printer_send(link, init, error)) {
            if (opened)
                device_log_add('>', init, "not sent: " + error);
            printer_close(link);
            report_problem(error);
            return false;
        }
        device_log_add('>', init);
        open = true;
        last_problem.clear();
        report(config.device.text + ": display reached");
    }
    bool sent = printer_send(link, bytes, error);
    device_log_add('>', bytes, sent ? "" : "not sent: " + error);
    if (!sent) {
        printer_close(link);
        open = false;
        report_problem(config.device.text + ": " + error);
        return false;
    }
    return true;
}

// Nothing to show: waits for the next screen. A display on TCP is looked
// at every retry_ms meanwhile, as one that dropped the connection (powered
// off and on, its converter restarted, or reset as soon as it was sent to)
// would otherwise stay dark or stale until the next command: it is given
// its last screen again, to be sent once it can be reached.
void wait_idle(PrinterLink &link, bool &open, const HeldScreen &last)
{
    bool watched = open && link.kind == OutputKind::Tcp;
    DWORD woke = WaitForSingleObject(pending.wake, watched ? (DWORD)config.retry_ms : INFINITE);
    if (woke != WAIT_TIMEOUT || !close_if_dropped(link, open))
        return;
    EnterCriticalSection(&pending.lock);
    if (pending.screens.empty())
        pending.screens.push_back(last);
    LeaveCriticalSection(&pending.lock);
}

DWORD WINAPI run_link(void *)
{
    PrinterLink link;
    bool open = false;
    HeldScreen last;  // the screen last sent to the display
    for (;;) {
        EnterCriticalSection(&pending.lock);
        bool stop = pending.stop, waiting = !pending.screens.empty();
        HeldScreen next = waiting ? pending.screens.front() : HeldScreen{};
        LeaveCriticalSection(&pending.lock);
        if (stop)
            break;
        bool shown = waiting && deliver(link, open, next.bytes);
        if (shown) {
            report("shown: " + std::to_string(next.bytes.size()) + " bytes sent");
            last = next;
        }
        EnterCriticalSection(&pending.lock);
        if (shown && !pending.screens.empty() && pending.screens.front().serial == next.serial)
            pending.screens.pop_front();
        if (waiting) {
            pending.away = !shown;
            if (!shown)
                pending.screens.erase(pending.screens.begin(), pending.screens.end() - 1);
        }
        bool more = !pending.screens.empty();
        LeaveCriticalSection(&pending.lock);
        if (!more)
            wait_idle(link, open, last);
        else if (!shown)  // away: try again after retry_ms, sooner when a new screen comes
            WaitForSingleObject(pending.wake, (DWORD)config.retry_ms);
    }
    if (open)
        printer_close(link);
    return 0;
}

}  // namespace

bool pole_link_start(const PoleConfig &c, const std::string &first, PoleReport r)
{
    config = c;
    report = r;
    InitializeCriticalSection(&pending.lock);
    pending.wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    pending.screens.push_back(HeldScreen{first, 0});
    pending.thread = CreateThread(nullptr, 0, run_link, nullptr, 0, nullptr);
    return pending.wake && pending.thread;
}

void pole_link_show(const std::string &bytes)
{
    EnterCriticalSection(&pending.lock);
    if (pending.away)
        pending.screens.clear();
    pending.screens.push_back(HeldScreen{bytes, ++pending.serial});
    if (pending.screens.size() > SCREENS_HELD)
        pending.screens.pop_front();
    LeaveCriticalSection(&pending.lock);
    SetEvent(pending.wake);
}

void pole_link_stop()
{
    EnterCriticalSection(&pending.lock);
    pending.stop = true;
    LeaveCriticalSection(&pending.lock);
    SetEvent(pending.wake);
    WaitForSingleObject(pending.thread, INFINITE);
}
