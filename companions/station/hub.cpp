/*
 * Numbers each change to the panel and keeps the newest ones for viewers on other threads, all
 * under one mutex. A viewer starts with panel_snapshot, then passes the `next` it got to
 * panel_events_since again and again.
 */
#include "hub.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace {

std::mutex hub_mutex;
std::condition_variable hub_changed;
std::map<std::string, std::string> states;
std::deque<PanelEvent> events;  // the newest changes, every kind
std::deque<PanelEvent> traffic;
long long next_seq = 1;
bool closed = false;
void (*notify_change)() = nullptr;

// Enough for any viewer that is not stalled.
const size_t EVENTS_KEPT = 1000;

// Call with hub_mutex held. notify_change runs under that lock too, so it must not call back into
// the hub: the mutex is not recursive and would deadlock.
void append(const std::string &kind, const std::string &json)
{
    PanelEvent e{next_seq++, kind, json};
    events.push_back(e);
    if (events.size() > EVENTS_KEPT)
        events.pop_front();
    if (kind == "traffic") {
        // Kept apart from events, where frequent state changes could push the traffic out.
        traffic.push_back(e);
        if (traffic.size() > (size_t)TRAFFIC_KEPT)
            traffic.pop_front();
    }
    hub_changed.notify_all();
    if (notify_change)
        notify_change();
}

}  // namespace

void publish_state(const std::string &kind, const std::string &json)
{
    std::lock_guard<std::mutex> lock(hub_mutex);
    states[kind] = json;
    append(kind, json);
}

void publish_traffic(const std::string &json)
{
    std::lock_guard<std::mutex> lock(hub_mutex);
    append("traffic", json);
}

std::vector<PanelEvent> panel_snapshot(long long &next)
{
    std::lock_guard<std::mutex> lock(hub_mutex);
    std::vector<PanelEvent> out;
    for (const auto &s : states)
        out.push_back(PanelEvent{0, s.first, s.second});
    out.insert(out.end(), traffic.begin(), traffic.end());
    // Read under the same lock as the copies, so no change is missed or sent twice.
    next = next_seq;
    return out;
}

bool panel_events_since(long long &next, int wait_ms, std::vector<PanelEvent> &out)
{
    std::unique_lock<std::mutex> lock(hub_mutex);
    hub_changed.wait_for(lock, std::chrono::milliseconds(wait_ms),
                         [&] { return closed || next_seq > next; });
    // After 1200 events 201 to 1200 are left: a viewer at 201 has lost nothing, one at 150 has.
    if (!events.empty() && events.front().seq > next && next < next_seq) {
        next = next_seq;
        return false;
    }
    for (const PanelEvent &e : events)
        if (e.seq >= next)
            out.push_back(e);
    next = next_seq;
    return true;
}

void on_panel_change(void (*notify)())
{
    std::lock_guard<std::mutex> lock(hub_mutex);
    notify_change = notify;
}

void close_panel_streams()
{
    std::lock_guard<std::mutex> lock(hub_mutex);
    // From here on panel_events_since returns without waiting, but still true; a viewer learns of
    // the end from panel_streams_closed.
    closed = true;
    hub_changed.notify_all();
    if (notify_change)
        notify_change();
}

bool panel_streams_closed()
{
    std::lock_guard<std::mutex> lock(hub_mutex);
    return closed;
}
