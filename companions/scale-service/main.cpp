// scale-service: the scale service on 127.0.0.1:3002 for a real scale. It
// answers the DLL's scale requests, each by asking the scale configured in
// [scale] of c:\Quelvane\station.ini, over a serial port or TCP, in the SMA
// or SICS protocol. Runs in a console, or as the Windows service "TarnScale".
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <string>

#include "common/device_log.h"
#include "common/listen.h"
#include "common/usage.h"
#include "real_scale.h"

namespace {

const char SERVICE_NAME[] = "TarnScale";
const char SERVICE_DISPLAY[] = "TARN scale service";

const char USAGE[] =
    "usage: scale-service [--config FILE] [--port N] [--quiet]\n"
    "       scale-service --install | --uninstall\n"
    "\n"
    "The scale service on 127.0.0.1:3002 (or --port) for a real scale, configured\n"
    "in [scale] of c:\\Quelvane\\station.ini (or --config):\n"
    "  device=com:COM1:9600,8,N,1 | tcp:HOST:PORT\n"
    "  protocol=sma | sics\n"
    "  timeout=300      ms allowed for each answer of the scale\n"
    "  stability=3000   ms that zero and tare wait for a steady weight\n"
    "--quiet leaves out the line per request. The latest exchanges with the scale\n"
    "are kept in c:\\Quelvane\\scale-device.log for the station panel.\n"
    "--install registers the Windows service \"TarnScale\" (started by hand, or\n"
    "set to start automatically once the scale is configured); --uninstall\n"
    "removes it. The service manager starts it with --service.\n";

// Defaults for a run without arguments. main overwrites them from the command line before serve or
// install reads them, and service_command compares against a fresh Options to find what was
// changed.
struct Options {
    std::string config = "c:\\Quelvane\\station.ini";
    int port = 3002;
    bool quiet = false;
};

Options options;
// Set from the console handler or the service control handler, both of which run on a thread other
// than the serving one, so it has to be atomic.
std::atomic<bool> stopping{false};
// Filled in by service_main before the first report, which passes it to the service manager.
SERVICE_STATUS_HANDLE status_handle = nullptr;
bool as_service = false;

// The format must hold exactly one %s, since text is the one argument. As a service the text is
// dropped, there being no console to show it on.
void say(const char *format, const std::string &text)
{
    if (!as_service)
        printf(format, text.c_str());
}

const char *command_name(unsigned char cmd_no)
{
    // Indexed by the command byte less 0x90, so the order must follow the command numbers: 0x93
    // gives names[3], "set_tare_bykey".
    static const char *const names[] = {"read_baseinfo",  "send_zero",  "send_pre_tare",
                                        "set_tare_bykey", "clear_tare", "read_standard",
                                        "switch_resolution"};
    return cmd_no >= 0x90 && cmd_no <= 0x96 ? names[cmd_no - 0x90] : "?";
}

// The service loop: the DLL's requests answered from the scale until stopped.
int serve(std::string &error)
{
    ScaleConfig config;
    // The configuration is read before the port is taken, so a bad one leaves nothing to undo. Its
    // result, 2, is told apart from 1 for a port that cannot be listened on. Both become the exit
    // code of the program or the service-specific code of the service.
    if (!read_scale_config(options.config.c_str(), config, error))
        return 2;
    SOCKET listener = open_service("scale-service", options.port);
    if (listener == INVALID_SOCKET) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(options.port);
        return 1;
    }
    device_log_mirror("c:\\Quelvane\\scale-device.log");
    RealScale scale(config);
    // Both callbacks are set before scale.device.start(), because the thread started there calls
    // on_event as soon as the port opens or fails. Setting them later would race with that thread.
    scale.device.on_event = [](const std::string &text) { say("scale-service: %s\n", text); };
    if (!options.quiet)
        scale.on_device_traffic = [](const std::string &text) { say("%s\n", text); };
    // From here the port is opened in the background. Requests that arrive before it is open get a
    // link failure or no reading at once, instead of holding up the DLL.
    scale.device.start();
    say("scale-service: listening on 127.0.0.1:%s\n", std::to_string(options.port) + "; scale on " +
                                                         describe(config));
    int number = 0;
    ScaleFrameHandlers handlers;
    // Captures scale and number by reference; both outlive the handlers, as serve_clients returns
    // before serve does. The command is byte 2 of the frame, the same byte that
    // answer_real_request switches on.
    handlers.answer = [&](const unsigned char *request, int length, ScaleAnswer &answer) {
        ++number;
        if (!options.quiet)
            say("%s\n", "#" + std::to_string(number) + " " + command_name(request[2]));
        answer_real_request(scale, request, length, answer);
    };
    handlers.on_garbage = [](int count) {
        say("%s\n", std::to_string(count) + " bytes that are not a request frame dropped");
    };
    // Stopping is noticed between waits of at most 200 ms.
    serve_clients<ScaleClient>(
        listener, 200, [&](ScaleClient &c) { receive_scale_frames(c, handlers); },
        [] { return !stopping; });
    // The scale itself is closed when serve returns: the destructor of its device joins the
    // reopening thread and closes the port.
    closesocket(listener);
    say("%s\n", "scale-service: stopped");
    return 0;
}

void report(DWORD state, DWORD exit_code = NO_ERROR)
{
    SERVICE_STATUS s = {};
    s.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    s.dwCurrentState = state;
    // Stop and shutdown are accepted just while running, so no second stop arrives once one is
    // pending.
    s.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    // A result of serve is no Windows error code, so it travels in the service-specific field. A
    // missing station.ini, for example, gives ERROR_SERVICE_SPECIFIC_ERROR with 2 beside it.
    s.dwWin32ExitCode = exit_code == NO_ERROR ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
    s.dwServiceSpecificExitCode = exit_code;
    s.dwWaitHint = state == SERVICE_STOP_PENDING ? 2000 : 0;
    SetServiceStatus(status_handle, &s);
}

// Called on the dispatcher's thread while service_main is inside serve. It must return soon, so it
// just raises the flag; service_main reports the stop when serve has come back.
DWORD WINAPI control(DWORD code, DWORD, void *, void *)
{
    if (code == SERVICE_CONTROL_STOP || code == SERVICE_CONTROL_SHUTDOWN) {
        // Reported before the flag is set. The other way round, service_main could report
        // SERVICE_STOPPED first and this late SERVICE_STOP_PENDING would then follow it.
        report(SERVICE_STOP_PENDING);
        stopping = true;
        return NO_ERROR;
    }
    return code == SERVICE_CONTROL_INTERROGATE ? NO_ERROR : ERROR_CALL_NOT_IMPLEMENTED;
}

void WINAPI service_main(DWORD, char **)
{
    // Without a handle no state can be reported, so there is nothing to do but return.
    status_handle = RegisterServiceCtrlHandlerExA(SERVICE_NAME, control, nullptr);
    if (!status_handle)
        return;
    // Reported before serve, which does not return until the service stops or fails to start
    // serving. From here the stop control is accepted.
    report(SERVICE_RUNNING);
    std::string error;
    int rc = serve(error);
    if (rc != 0) {
        // A service has no stderr to read, so the reason that main prints in a console goes to the
        // event log here. A log that cannot be opened does not keep the stop from being reported.
        HANDLE log = RegisterEventSourceA(nullptr, SERVICE_NAME);
        const char *text = error.c_str();
        if (log) {
            ReportEventA(log, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 1, 0, &text, nullptr);
            DeregisterEventSource(log);
        }
    }
    // Must come last: once the service is reported stopped, the process may end.
    report(SERVICE_STOPPED, (DWORD)rc);
}

// The service's command line: this program, --service, and the options given.
std::string service_command()
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof path);
    // The path is quoted because it may hold blanks, which would otherwise split it in the
    // service's command line.
    std::string command = std::string("\"") + path + "\" --service";
    // Options left at their defaults are not written. With --port 3010 the command ends in
    // --service --port 3010. --quiet is not carried over, since say prints nothing in a service.
    if (options.config != Options().config)
        command += " --config \"" + options.config + "\"";
    if (options.port != 3002)
        command += " --port " + std::to_string(options.port);
    return command;
}

// Registers the service, or removes it when remove is true. Returns the exit code of the program:
// 0, or 1 with the reason on stderr.
int install(bool remove)
{
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE);
    if (!manager) {
        fprintf(stderr, "scale-service: cannot open the service manager (error %lu)\n",
                GetLastError());
        return 1;
    }
    SC_HANDLE service;
    bool ok;
    if (remove) {
        service = OpenServiceA(manager, SERVICE_NAME, SERVICE_STOP | DELETE | SERVICE_QUERY_STATUS);
        SERVICE_STATUS status;
        // The result of the stop is ignored: it fails when the service is not running, which is no
        // obstacle to deleting it. A service that is still stopping is marked for deletion and
        // goes once it has stopped and its handles are closed.
        if (service)
            ControlService(service, SERVICE_CONTROL_STOP, &status);
        ok = service && DeleteService(service);
    } else {
        std::string command = service_command();
        // Started by hand until the scale is configured (sc config TarnScale start= auto).
        service = CreateServiceA(manager, SERVICE_NAME, SERVICE_DISPLAY, SERVICE_ALL_ACCESS,
                                 SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                 SERVICE_ERROR_NORMAL, command.c_str(), nullptr, nullptr, nullptr,
                                 nullptr, nullptr);
        ok = service != nullptr;
    }
    // Kept before the handles are closed, as closing them may overwrite the last error.
    DWORD error = GetLastError();
    if (service)
        CloseServiceHandle(service);
    CloseServiceHandle(manager);
    if (!ok) {
        fprintf(stderr, "scale-service: cannot %s the service %s (error %lu)\n",
                remove ? "remove" : "register", SERVICE_NAME, error);
        return 1;
    }
    printf("scale-service: service %s %s\n", SERVICE_NAME, remove ? "removed" : "registered");
    return 0;
}

BOOL WINAPI console_break(DWORD)
{
    // Runs on a thread that the system makes for it. Returning TRUE keeps the default handler from
    // ending the process on Ctrl+C, so serve can leave its loop and close the scale's port.
    stopping = true;
    return TRUE;
}

}  // namespace

int main(int argc, char **argv)
{
    // Unbuffered, so that each line shows at once even when the output goes to a file or a pipe.
    setvbuf(stdout, nullptr, _IONBF, 0);
    enum { Console, Service, Install, Uninstall } mode = Console;
    for (int i = 1; i < argc; ++i) {
        // An option that lacks its value fails the i + 1 test and falls through to the usage text,
        // like an unknown one.
        if (!strcmp(argv[i], "--config") && i + 1 < argc) {
            options.config = argv[++i];
        } else if (!strcmp(argv[i], "--port") && i + 1 < argc) {
            options.port = atoi(argv[++i]);
        } else if (!strcmp(argv[i], "--quiet")) {
            options.quiet = true;
        } else if (!strcmp(argv[i], "--service")) {
            mode = Service;
        } else if (!strcmp(argv[i], "--install")) {
            mode = Install;
        } else if (!strcmp(argv[i], "--uninstall")) {
            mode = Uninstall;
        } else {
            return usage_exit(argv[i], USAGE);
        }
    }
    // Acted on after the whole command line is read, so --config and --port count for the
    // registered command on either side of --install.
    if (mode == Install || mode == Uninstall)
        return install(mode == Uninstall);
    if (mode == Service) {
        // Set before the dispatcher starts service_main on another thread, so that say is silent
        // from the start.
        as_service = true;
        // The service table takes a non-const name, hence a writable copy; sizeof counts the
        // closing NUL as well.
        char name[sizeof SERVICE_NAME];
        strcpy(name, SERVICE_NAME);
        SERVICE_TABLE_ENTRYA table[] = {{name, service_main}, {nullptr, nullptr}};
        // Returns when the service has stopped. It fails, giving 1, when the program was not
        // started by the service manager.
        return StartServiceCtrlDispatcherA(table) ? 0 : 1;
    }
    SetConsoleCtrlHandler(console_break, TRUE);
    std::string error;
    int rc = serve(error);
    if (rc != 0)
        fprintf(stderr, "scale-service: %s\n", error.c_str());
    return rc;
}
