// display-service: the display service on 127.0.0.1:3005 for a real
// customer display. It takes the DLL's commands as display-sim does and
// shows each one on the pole display that [display] of
// c:\Quelvane\station.ini names, on a serial port or over TCP.
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <string>

#include "common/device_log.h"
#include "common/listen.h"
#include "common/usage.h"
#include "display_service.h"
#include "pole_layout.h"
#include "pole_link.h"

namespace {

// Passed to usage_exit without detail, so it goes out through fputs and a percent sign in it would
// print as it stands.
const char USAGE[] =
    "usage: display-service [--port N] [--quiet] [--service] [--help]\n"
    "\n"
    "The display service on 127.0.0.1:3005 (or --port) for a real customer\n"
    "display: it takes the commands showproduct, displaytext, showbalance,\n"
    "showform and hideform and shows each on the display that [display] of\n"
    "c:\\Quelvane\\station.ini names:\n"
    "\n"
    "  device=com:COM2:9600,8,N,1 | tcp:HOST:PORT   (required)\n"
    "  protocol=vfd | led8        columns=20 (16..40)   rows=2 (2..4)\n"
    "  encoding=gb2312 | ascii    table=0 (ESC t n)     timeout=1000 (ms)\n"
    "  retry=1000 (ms)            welcome1=... welcome4=... (the form's lines)\n"
    "\n"
    "A display that is away or stalls holds nothing up: the newest screen is\n"
    "sent when it can be reached again, tried every retry ms. The latest bytes\n"
    "sent to the display are kept in c:\\Quelvane\\display-device.log for the\n"
    "station panel.\n"
    "  --quiet    print only what happens to the display, not each command\n"
    "  --service  run under the Windows service manager (service TARNDisplay)\n";

const char SERVICE_NAME[] = "TARNDisplay";

DisplayService service;
// Filled by read_config before anything uses it and not changed afterwards; pole_link_start takes
// its own copy for the link's thread.
PoleConfig config;
bool quiet = false;
// Set by on_control on the service dispatcher's thread and polled by serve on another, hence
// volatile.
volatile bool stopping = false;
SERVICE_STATUS_HANDLE status_handle = nullptr;

void say(const std::string &line) { printf("display-service: %s\n", line.c_str()); }

// Called back for each command. Only the name is taken from command; what is shown comes from
// service.screen as it stands at the call. A malformed command is reported and leaves the display
// alone.
void show_command(const std::string &command, bool ok, const std::string &error)
{
    std::string name = display_command_name(command);
    if (!ok) {
        say("malformed " + name + " command: " + error);
        return;
    }
    std::string bytes;
    // False only for displaytext on an led8 display. Nothing is then handed to the link, so the
    // digits already showing stay.
    bool changes = pole_frame(config, service.screen, name, bytes);
    if (!quiet)
        say(name + (changes ? "" : ": the display cannot show it, it keeps its screen"));
    if (changes)
        pole_link_show(bytes);
}

// An empty error doubles as success. The file is looked for first so that a missing station.ini is
// told apart from one that merely lacks device=, which leaves the kind at Preview.
bool read_config()
{
    std::string error;
    if (GetFileAttributesA(STATION_INI) == INVALID_FILE_ATTRIBUTES)
        error = std::string("no ") + STATION_INI;
    else if (!parse_pole_config(station_ini_value, config, error))
        error = "station.ini " + error;
    else if (config.device.kind == OutputKind::Preview)
        error = std::string("station.ini has no [display] device=");
    if (!error.empty())
        fprintf(stderr, "display-service: %s\n", error.c_str());
    return error.empty();
}

int serve(int port)
{
    // Settings come before the port: a bad station.ini ends the program without it ever having
    // listened.
    if (!read_config())
        return 1;
    service.on_command = show_command;
    service.on_garbage = [](const std::string &bytes) {
        say("malformed command, " + std::to_string(bytes.size()) + " bytes dropped");
    };
    SOCKET listener = open_service("display-service", port);
    if (listener == INVALID_SOCKET)
        return 1;
    device_log_mirror("c:\\Quelvane\\display-device.log");
    std::string blank;
    // hideform yields a frame without content: FF alone for a VFD, FF and lamp 0 for an led8. The
    // result can be ignored because hideform is never refused.
    pole_frame(config, service.screen, "hideform", blank);
    if (!pole_link_start(config, blank, say))
        return 1;
    say("listening on 127.0.0.1:" + std::to_string(port) + ", the display on " +
        config.device.text);
    serve_clients<DisplayClient>(
        listener, 500, [](DisplayClient &c) { receive_display_commands(service, c); },
        [] { return !stopping; });
    // Waits for the link's thread, which looks at its stop flag between deliveries, so stopping
    // can take as long as the one under way.
    pole_link_stop();
    closesocket(listener);
    return 0;
}

void set_service_state(DWORD state, DWORD code = NO_ERROR)
{
    SERVICE_STATUS s = {};
    s.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    s.dwCurrentState = state;
    // Stop and shutdown are accepted only while running; in the pending and stopped states the
    // manager is told to send neither.
    s.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    s.dwWin32ExitCode = code;
    SetServiceStatus(status_handle, &s);
}

DWORD WINAPI on_control(DWORD control, DWORD, void *, void *)
{
    if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
        // Reported before the flag is set: the other way round, service_main could report STOPPED
        // first and this late STOP_PENDING would overwrite it.
        set_service_state(SERVICE_STOP_PENDING);
        stopping = true;
    }
    return NO_ERROR;
}

// Runs on a thread the dispatcher creates and stays in serve until a stop is asked for. The port
// is fixed here, so --port has no effect on the service.
void WINAPI service_main(DWORD, char **)
{
    status_handle = RegisterServiceCtrlHandlerExA(SERVICE_NAME, on_control, nullptr);
    if (!status_handle)
        return;
    set_service_state(SERVICE_RUNNING);
    int rc = serve(3005);
    set_service_state(SERVICE_STOPPED, rc == 0 ? NO_ERROR : ERROR_BAD_CONFIGURATION);
}

}  // namespace

int main(int argc, char **argv)
{
    // Unbuffered, so that each line appears at once even when the output is a pipe or a file.
    setvbuf(stdout, nullptr, _IONBF, 0);
    int port = 3005;
    for (int i = 1; i < argc; ++i) {
        // --port as the last argument has no value to take and falls through to the usage.
        if (!strcmp(argv[i], "--port") && i + 1 < argc) {
            port = atoi(argv[++i]);
        } else if (!strcmp(argv[i], "--quiet")) {
            quiet = true;
        } else if (!strcmp(argv[i], "--service")) {
            // The dispatcher returns only when the service has stopped, or at once with failure if
            // the service manager did not start the program. Arguments after --service are not
            // looked at, so --quiet must precede it.
            SERVICE_TABLE_ENTRYA table[] = {{(char *)SERVICE_NAME, service_main}, {nullptr, nullptr}};
            return StartServiceCtrlDispatcherA(table) ? 0 : 1;
        } else {
            return usage_exit(argv[i], USAGE);
        }
    }
    return serve(port);
}
