// What the panel shows, kept as JSON texts, and the stream of changes that
// the panel's event streams follow.
#pragma once

#include <string>
#include <vector>

struct PanelEvent {
    long long seq;       // increasing over the life of the program
    std::string kind;    // "scale", "display", "receipts", "drawer", "traffic"
    std::string json;
};

// A new state of one kind ("scale", "display", ...): replaces the last one.
void publish_state(const std::string &kind, const std::string &json);

// One more traffic entry; the newest TRAFFIC_KEPT are kept for new viewers.
void publish_traffic(const std::string &json);
const int TRAFFIC_KEPT = 300;

// Everything a new viewer needs: the state of each kind, then the kept
// traffic, oldest first. `next` is where its stream goes on from.
std::vector<PanelEvent> panel_snapshot(long long &next);

// The events from `next` on, waiting up to wait_ms for one to come; `next`
// moves past them. False when the viewer fell so far behind that events it
// has not seen were dropped: it starts again from panel_snapshot.
bool panel_events_since(long long &next, int wait_ms, std::vector<PanelEvent> &out);

// Calls notify after every change, on the thread that made it: it must only
// pass the news on, never wait.
void on_panel_change(void (*notify)());

// Wakes every waiting viewer and makes them stop.
void close_panel_streams();
bool panel_streams_closed();
