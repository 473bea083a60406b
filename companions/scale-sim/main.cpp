// scale-sim: a scale service on 127.0.0.1:3002 for desks without a scale.
// The scale itself is the model in scale_model.cpp; this file is the
// service loop, the operator console on standard input and the script.
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/listen.h"
#include "common/usage.h"
#include "scale_service.h"

namespace {

// The %s is where the operator command list goes: main hands SCALE_COMMAND_HELP to usage_exit
// beside this text, so the list is kept in scale_model.cpp with apply_command, which parses those
// commands.
const char USAGE[] =
    "usage: scale-sim [--script FILE] [--port N] [--help]\n"
    "\n"
    "A scale service on 127.0.0.1:3002 (or --port) answering the scale commands\n"
    "0x90 to 0x96 from a simulated 15 kg scale, step 0.005 kg (0.001 kg at\n"
    "resolution 1), zero range 0.3 kg.\n"
    "\n"
    "Readings (0x95): byte 6 is 1 when the scale is stable, byte 7 is 1 when the\n"
    "gross load is at zero (within a quarter step), byte 8 is 1 while a tare is\n"
    "in effect. The weight field is the net weight and the tare field the tare,\n"
    "both with four decimals; above capacity + 9 steps the weight field holds the\n"
    "upper bracket mark, below minus the zero range the lower one.\n"
    "Zero (0x91) answers 1 when not stable, 2 when the load lies outside the zero\n"
    "range, 3 on overload. Tare by key (0x93) answers 1 when not stable, 2 when\n"
    "there is no load to take, 3 on overload. A preset (0x92) below 0 or above\n"
    "capacity answers 4. Tare replies carry the tare now in effect as text.\n"
    "\n"
    "Operator commands, typed on standard input or given in the script:\n"
    "%s"
    "\n"
    "Script: one command a line; '#' starts a comment. A line '@N command' takes\n"
    "effect when request N arrives (counted from 1 over all connections, before\n"
    "that request is answered); a line without @N takes effect at start.\n"
    "Example:\n"
    "  unstable\n"
    "  @3 stable\n"
    "  @4 load 0.350\n";

ScaleService service;
// Set by run_command and polled by the serve_clients callback in main. A quit given at start of
// the script does not end main on the spot; the listener is still opened first.
bool quit = false;

// Guards console_lines, the one thing the reader thread shares with the rest. The scale itself has
// no lock, so the reader must queue lines and not apply them.
std::mutex console_mutex;
std::vector<std::string> console_lines;

// Takes script lines as well as console lines; origin tells them apart in the output. quit is
// caught here because apply_command does not know the word and would report it as not understood.
void run_command(const std::string &line, const std::string &origin)
{
    std::string word = line.substr(0, line.find(' '));
    if (word == "quit") {
        printf("%s: quit\n", origin.c_str());
        quit = true;
        return;
    }
    // The message stays empty for a blank or comment-only line, which is then not echoed.
    std::string message;
    apply_command(service.scale, line, message);
    if (!message.empty())
        printf("%s: %s -> %s\n", origin.c_str(), line.c_str(), message.c_str());
}

void print_exchange(const ScaleExchange &x)
{
    printf("#%d 0x%02X %s: %s\n", x.number, x.cmd_no, scale_command_name(x.cmd_no),
           x.note.c_str());
}

// Runs on a thread of its own because fgets blocks until a line is typed. It ends when standard
// input does, and the service carries on without a console.
void read_console()
{
    char line[256];
    while (fgets(line, sizeof line, stdin)) {
        // strcspn gives the full length when there is no line end, as on a last line without a
        // newline, so the write then lands on the existing terminator.
        line[strcspn(line, "\r\n")] = 0;
        std::lock_guard<std::mutex> lock(console_mutex);
        console_lines.push_back(line);
    }
}

// Swaps the queue out under the lock and runs the commands after releasing it, so printing does
// not hold up the reader.
void run_console_lines()
{
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(console_mutex);
        lines.swap(console_lines);
    }
    for (const std::string &line : lines)
        run_command(line, "console");
}

}  // namespace

int main(int argc, char **argv)
{
    // Unbuffered, so that each line shows at once even when the output goes to a pipe or file.
    setvbuf(stdout, nullptr, _IONBF, 0);
    const char *script_path = nullptr;
    int port = 3002;
    for (int i = 1; i < argc; ++i) {
        // An option given last, without its value, fails this test and ends in the usage text, as
        // --help does.
        if (!strcmp(argv[i], "--script") && i + 1 < argc) {
            script_path = argv[++i];
        } else if (!strcmp(argv[i], "--port") && i + 1 < argc) {
            port = atoi(argv[++i]);
        } else {
            return usage_exit(argv[i], USAGE, SCALE_COMMAND_HELP);
        }
    }
    // The handlers must be set before load_scale_script, which already runs the script's start
    // lines through run_command.
    service.run_command = run_command;
    service.on_exchange = print_exchange;
    service.on_garbage = [](int count) {
        printf("%d bytes that are not a request frame dropped\n", count);
    };
    std::string error;
    if (script_path && !load_scale_script(service, script_path, error)) {
        fprintf(stderr, "scale-sim: %s\n", error.c_str());
        return 2;
    }

    SOCKET listener = open_service("scale-sim", port);
    if (listener == INVALID_SOCKET)
        return 1;
    printf("scale-sim: listening on 127.0.0.1:%d; %s\n", port, describe(service.scale).c_str());
    // Detached because the thread may sit in fgets for good; joining it would keep quit from
    // ending the program.
    std::thread(read_console).detach();
    // Console lines are run between waits of at most 200 ms.
    serve_clients<ScaleClient>(
        listener, 200, [](ScaleClient &c) { receive_scale_requests(service, c); }, [] {
        run_console_lines();
        return !quit;
    });
    closesocket(listener);
    printf("scale-sim: stopped\n");
    return 0;
}
