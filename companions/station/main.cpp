// station: the simulated checkout station on one web page. It serves the
// scale on 127.0.0.1:3002 and the customer display on 127.0.0.1:3005 (the
// same services as scale-sim and display-sim), follows the receipts and the
// drawer kicks that SpoolOut.exe and DrawerKick.exe leave in c:\Quelvane,
// and shows all of it, with every request, on a panel at
// http://127.0.0.1:8700/ that also drives the scale. With --devices the
// real services, scale-service and display-service, run instead of its
// simulated ones, and the panel shows what they exchanged with their devices.
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/listen.h"
#include "common/usage.h"
#include "display_service.h"
#include "hub.h"
#include "panel_http.h"
#include "panel_json.h"
#include "scale_service.h"

namespace {

const char USAGE[] =
    "usage: station [--port N] [--script FILE | --devices] [--help]\n"
    "\n"
    "The simulated station: the scale service on 127.0.0.1:3002, the customer\n"
    "display service on 127.0.0.1:3005, and a panel at http://127.0.0.1:8700/\n"
    "(or --port N) that shows the display, the scale, the receipts in\n"
    "c:\\Quelvane\\receipts, the drawer kicks in c:\\Quelvane\\DrawerKick.log and\n"
    "every request, and sets the load and the faults of the scale.\n"
    "\n"
    "  --script FILE  a scale scenario, as scale-sim --script takes it\n"
    "  --devices      serve neither service: scale-service.exe and display-service.exe\n"
    "                 do, and the panel shows the latest exchanges with their\n"
    "                 devices (c:\\Quelvane\\scale-device.log, display-device.log)\n"
    "\n"
    "Typed on standard input: the scale's operator commands, or quit:\n"
    "%s";

const char QUELVANE[] = "c:\\Quelvane";
bool real_devices = false;

ScaleService scale_service;
DisplayService display_service;
// The scale is driven from its service thread, the page and the console.
std::mutex scale_mutex;

void publish_scale()  // with scale_mutex held
{
    publish_state("scale", scale_json(scale_service.scale, scale_service.request_count));
}

bool run_scale_command(const std::string &line, std::string &message)
{
    std::string word = line.substr(0, line.find(' '));
    if (word == "quit" || word == "status") {
        message = "not a command of the panel";
        return false;
    }
    if (real_devices) {
        message = "the station runs with real devices";
        return false;
    }
    std::lock_guard<std::mutex> lock(scale_mutex);
    bool ok = apply_command(scale_service.scale, line, message);
    publish_scale();
    return ok;
}

void serve_scale(SOCKET listener)
{
    serve_clients<ScaleClient>(
        listener, -1,
        [](ScaleClient &c) {
            std::lock_guard<std::mutex> lock(scale_mutex);
            receive_scale_requests(scale_service, c);
        },
        [] { return true; });
}

void serve_display(SOCKET listener)
{
    serve_clients<DisplayClient>(
        listener, -1, [](DisplayClient &c) { receive_display_commands(display_service, c); },
        [] { return true; });
}

void hook_services()
{
    scale_service.run_command = [](const std::string &line, const std::string &origin) {
        std::string message;
        apply_command(scale_service.scale, line, message);
        printf("%s: %s -> %s\n", origin.c_str(), line.c_str(), message.c_str());
    };
    scale_service.on_exchange = [](const ScaleExchange &x) {
        publish_traffic(scale_exchange_json(x));
        publish_scale();
    };
    scale_service.on_garbage = [](int count) { publish_traffic(scale_garbage_json(count)); };
    display_service.on_command = [](const std::string &command, bool ok,
                                    const std::string &error) {
        publish_traffic(display_command_json(command, ok, error, display_service.screen));
        publish_state("display", screen_json(display_service.screen));
    };
    display_service.on_garbage = [](const std::string &bytes) {
        publish_traffic(display_garbage_json(bytes));
    };
}

// The receipt previews, newest first.
std::vector<std::string> receipt_names()
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((std::string(QUELVANE) + "\\receipts\\*.html").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE)
        return names;
    do
        names.push_back(found.cFileName);
    while (FindNextFileA(h, &found));
    FindClose(h);
    std::sort(names.rbegin(), names.rend());
    return names;
}

// The lines of a log in c:\Quelvane (the drawer's, a device's), newest first.
std::vector<std::string> log_lines(const char *name)
{
    std::vector<std::string> lines;
    FILE *f = fopen((std::string(QUELVANE) + "\\" + name).c_str(), "rb");
    if (!f)
        return lines;
    char line[1024];
    while (fgets(line, sizeof line, f)) {
        line[strcspn(line, "\r\n")] = 0;
        if (line[0])
            lines.push_back(line);
    }
    fclose(f);
    std::reverse(lines.begin(), lines.end());
    return lines;
}

std::string json_list(const std::vector<std::string> &items, size_t most)
{
    std::string out = "[";
    for (size_t i = 0; i < items.size() && i < most; ++i)
        out += (i ? "," : "") + json_text(items[i]);
    return out + "]";
}

// The print and drawer programs write files and tell nobody: look every
// quarter second.
void watch_files()
{
    std::vector<std::string> receipts, kicks, scale_device, display_device;
    bool first = true;
    for (;;) {
        std::vector<std::string> r = receipt_names(), k = log_lines("DrawerKick.log");
        if (first || r != receipts)
            publish_state("receipts", "{\"count\":" + std::to_string(r.size()) +
                                          ",\"names\":" + json_list(r, 50) + "}");
        if (first || k != kicks)
            publish_state("drawer", "{\"count\":" + std::to_string(k.size()) +
                                        ",\"kicks\":" + json_list(k, 100) + "}");
        receipts.swap(r);
        kicks.swap(k);
        if (real_devices) {
            // The services rewrite these whole; a line read half-written is
            // whole again at the next look.
            std::vector<std::string> sd = log_lines("scale-device.log"),
                                     dd = log_lines("display-device.log");
            if (first || sd != scale_device || dd != display_device)
                publish_state("devices", "{\"scale\":" + json_list(sd, 200) +
                                             ",\"display\":" + json_list(dd, 200) + "}");
            scale_device.swap(sd);
            display_device.swap(dd);
        }
        first = false;
        Sleep(250);
    }
}

// The console: operator commands for the scale, "quit" to stop. True when
// quit was typed, false at the end of the input.
bool read_console()
{
    char line[256];
    while (fgets(line, sizeof line, stdin)) {
        line[strcspn(line, "\r\n")] = 0;
        if (!strcmp(line, "quit"))
            return true;
        if (!line[0])
            continue;
        std::string message;
        if (!strcmp(line, "status")) {
            std::lock_guard<std::mutex> lock(scale_mutex);
            message = describe(scale_service.scale);
        } else {
            run_scale_command(line, message);
        }
        printf("console: %s -> %s\n", line, message.c_str());
    }
    return false;
}

}  // namespace

int main(int argc, char **argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    int port = 8700;
    const char *script_path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--port") && i + 1 < argc) {
            port = atoi(argv[++i]);
        } else if (!strcmp(argv[i], "--script") && i + 1 < argc) {
            script_path = argv[++i];
        } else if (!strcmp(argv[i], "--devices")) {
            real_devices = true;
        } else {
            return usage_exit(argv[i], USAGE, SCALE_COMMAND_HELP);
        }
    }
    if (port <= 0 || port > 65535 || (real_devices && script_path)) {
        fprintf(stderr, real_devices ? "station: --devices has no scale to script\n"
                                     : "station: no port %d\n",
                port);
        return 2;
    }
    hook_services();
    std::string error;
    if (script_path && !load_scale_script(scale_service, script_path, error)) {
        fprintf(stderr, "station: %s\n", error.c_str());
        return 2;
    }
    SOCKET scale_listener = INVALID_SOCKET, display_listener = INVALID_SOCKET;
    if (!real_devices) {
        publish_scale();
        publish_state("display", screen_json(display_service.screen));
        scale_listener = open_service("station", 3002);
        display_listener = scale_listener == INVALID_SOCKET ? INVALID_SOCKET : listen_on(3005, SOMAXCONN);
        if (display_listener == INVALID_SOCKET) {
            if (scale_listener != INVALID_SOCKET)
                fprintf(stderr, "station: cannot listen on 127.0.0.1:3005 (in use?)\n");
            return 1;
        }
    }
    PanelSite site{port, std::string(QUELVANE) + "\\receipts", run_scale_command};
    if (!start_panel_server(site, error)) {
        fprintf(stderr, "station: %s\n", error.c_str());
        return 1;
    }
    if (real_devices) {
        printf("station: with real devices, the services are scale-service and display-service\n");
    } else {
        std::thread(serve_scale, scale_listener).detach();
        std::thread(serve_display, display_listener).detach();
        printf("station: scale on 127.0.0.1:3002, display on 127.0.0.1:3005\n");
    }
    std::thread(watch_files).detach();
    printf("station: panel on http://127.0.0.1:%d/\n", port);
    // Without a console to read "quit" from, it runs until it is stopped.
    while (!read_console())
        Sleep(INFINITE);
    close_panel_streams();
    printf("station: stopped\n");
    return 0;
}
