// The display device on a thread of its own, so that a display that is
// unplugged or stalls never holds up the reading of the DLL's commands.
// Screens are sent in turn while the display takes them (a few at most are
// held); while it is away, each new screen replaces those not yet sent: the
// newest state wins, and it is sent as soon as the display can be reached again.
#pragma once

#include <functional>
#include <string>

#include "pole_config.h"

// What the link did, for the console: "sent 42 bytes", "COM2: ...".
using PoleReport = std::function<void(const std::string &event)>;

// Starts the thread; the display is opened, initialised and sent the
// bytes given first (its blank screen).
bool pole_link_start(const PoleConfig &config, const std::string &first, PoleReport report);
// Hands over the bytes of the newest screen; returns at once.
void pole_link_show(const std::string &bytes);
// Ends the thread and closes the display.
void pole_link_stop();
