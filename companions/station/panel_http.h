// The panel's HTTP side: the page and its files, the event stream, the
// scale commands from the page and the receipt previews.
#pragma once

#include <string>

// A file of the page, built into the program (web_assets.cpp is made from
// companions/station/web/ at build time).
struct WebAsset {
    const char *path;   // "/", "/app.js", ...
    const char *type;   // its Content-Type
    const unsigned char *bytes;
    unsigned size;
};
extern const WebAsset WEB_ASSETS[];
extern const unsigned WEB_ASSET_COUNT;

struct PanelSite {
    int port;
    std::string receipts_dir;  // where the receipt previews are read from
    // Carries out an operator command from the page; false with the reason
    // when it was refused.
    bool (*scale_command)(const std::string &line, std::string &message);
};

// Listens on 127.0.0.1:site.port and serves from a thread of its own until
// the process ends. False with the reason when it cannot listen.
bool start_panel_server(const PanelSite &site, std::string &error);
