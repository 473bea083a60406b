// scale-sim: a scale service on 127.0.0.1:3002 for desks without a scale.
// The scale itself is the model in scale_model.cpp; this file is the
// service loop, the operator console on standard input and the script.
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/listen.h"
#include "scale_model.h"

namespace {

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

Scale scale;
std::vector<ScriptLine> script;
int request_count = 0;
bool quit = false;

std::mutex console_mutex;
std::vector<std::string> console_lines;

struct Client {
    SOCKET sock;
    std::vector<unsigned char> pending;
};

const char *command_name(unsigned char cmd_no)
{
    static const char *const names[] = {"read_baseinfo",  "send_zero",  "send_pre_tare",
                                        "set_tare_bykey", "clear_tare", "read_standard",
                                        "switch_resolution"};
    return cmd_no >= 0x90 && cmd_no <= 0x96 ? names[cmd_no - 0x90] : "?";
}

void run_command(const std::string &line, const char *origin)
{
    std::string word = line.substr(0, line.find(' '));
    if (word == "quit") {
        printf("%s: quit\n", origin);
        quit = true;
        return;
    }
    std::string message;
    apply_command(scale, line, message);
    if (!message.empty())
        printf("%s: %s -> %s\n", origin, line.c_str(), message.c_str());
}

void read_console()
{
    char line[256];
    while (fgets(line, sizeof line, stdin)) {
        line[strcspn(line, "\r\n")] = 0;
        std::lock_guard<std::mutex> lock(console_mutex);
        console_lines.push_back(line);
    }
}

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


void drop(Client &c, bool reset)
{
    if (reset) {
        linger off = {1, 0};
        setsockopt(c.sock, SOL_SOCKET, SO_LINGER, (const char *)&off, sizeof off);
    }
    closesocket(c.sock);
    c.sock = INVALID_SOCKET;
}

void send_frame(Client &c, const Frame &frame)
{
    if (!frame.empty())
        send(c.sock, (const char *)frame.data(), (int)frame.size(), 0);
}

// One whole request: the script's lines for its number, the fault armed
// for it, then the model's answer.
void handle_request(Client &c, const unsigned char *request, int length)
{
    ++request_count;
    for (const ScriptLine &line : script)
        if (line.at_request == request_count)
            run_command(line.command, ("script @" + std::to_string(request_count)).c_str());
    on_request(scale);
    Scale::Fault fault = scale.fault;
    scale.fault = Scale::None;
    unsigned char cmd_no = request[2];
    printf("#%d 0x%02X %s: ", request_count, cmd_no, command_name(cmd_no));
    switch (fault) {
    case Scale::Silent:
        printf("not answered (silent)\n");
        return;
    case Scale::Close:
    case Scale::Reset:
        printf("connection %s instead of an answer\n", fault == Scale::Close ? "closed" : "reset");
        drop(c, fault == Scale::Reset);
        return;
    case Scale::Stray:
        send_frame(c, stray_frame(scale, cmd_no));
        Sleep(100);  // the stray frame and the reply arrive as two receives
        printf("(stray frame sent first) ");
        break;
    case Scale::None:
        break;
    }
    std::string note;
    Frame reply = answer_request(scale, request, length, note);
    printf("%s\n", note.c_str());
    send_frame(c, reply);
}

void receive_from(Client &c)
{
    unsigned char chunk[512];
    int n = recv(c.sock, (char *)chunk, sizeof chunk, 0);
    if (n <= 0) {
        drop(c, false);
        return;
    }
    c.pending.insert(c.pending.end(), chunk, chunk + n);
    while (c.sock != INVALID_SOCKET && !c.pending.empty()) {
        int length = request_length(c.pending.data(), (int)c.pending.size());
        if (length < 0) {
            printf("%d bytes that are not a request frame dropped\n", (int)c.pending.size());
            c.pending.clear();
        }
        if (length <= 0 || (int)c.pending.size() < length)
            return;
        std::vector<unsigned char> request(c.pending.begin(), c.pending.begin() + length);
        c.pending.erase(c.pending.begin(), c.pending.begin() + length);
        handle_request(c, request.data(), length);
    }
}

bool load_script(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fprintf(stderr, "scale-sim: cannot read the script %s\n", path);
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    if (!parse_script(text.str(), script, error)) {
        fprintf(stderr, "scale-sim: %s: %s\n", path, error.c_str());
        return false;
    }
    for (const ScriptLine &line : script)
        if (line.at_request == 0)
            run_command(line.command, "script");
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    const char *script_path = nullptr;
    int port = 3002;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--script") && i + 1 < argc) {
            script_path = argv[++i];
        } else if (!strcmp(argv[i], "--port") && i + 1 < argc) {
            port = atoi(argv[++i]);
        } else if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h")) {
            printf(USAGE, SCALE_COMMAND_HELP);
            return 0;
        } else {
            fprintf(stderr, USAGE, SCALE_COMMAND_HELP);
            return 2;
        }
    }
    if (script_path && !load_script(script_path))
        return 2;

    SOCKET listener = open_service("scale-sim", port);
    if (listener == INVALID_SOCKET)
        return 1;
    printf("scale-sim: listening on 127.0.0.1:%d; %s\n", port, describe(scale).c_str());
    std::thread(read_console).detach();
    // Console lines are run between waits of at most 200 ms.
    serve_clients<Client>(listener, 200, receive_from, [] {
        run_console_lines();
        return !quit;
    });
    closesocket(listener);
    printf("scale-sim: stopped\n");
    return 0;
}
