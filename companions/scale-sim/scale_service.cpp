/*
 * Ties the scale model to the client connections: each received request is numbered, given its
 * script lines and armed fault, answered by the model and reported to the host program.
 * receive_scale_requests hands the frame receiver a callback into handle_request, which fills the
 * ScaleAnswer to be sent. The scale, the script and the request count live in one ScaleService
 * shared by the connections. A script is loaded before serving, so that its start lines have
 * already shaped the scale.
 */
#include "scale_service.h"

#include <windows.h>

#include <fstream>
#include <sstream>

namespace {

// Without a run_command handler the command goes straight to the model and its message is dropped.
void run_line(ScaleService &service, const std::string &command, const std::string &origin)
{
    if (service.run_command) {
        service.run_command(command, origin);
        return;
    }
    std::string message;
    apply_command(service.scale, command, message);
}

// One whole request: the script's lines for its number, the fault armed
// for it, then the model's answer.
void handle_request(ScaleService &service, const unsigned char *request, int length,
                    ScaleAnswer &answer)
{
    ScaleExchange x;
    // Counted up before use, so the first request is 1 and script entries with at_request 0 do not
    // match here.
    x.number = ++service.request_count;
    x.cmd_no = request[2];
    x.request.assign(request, request + length);
    // Runs before the fault is read, so "@3 silent" hits request 3 itself. The handler must not
    // change service.script while this loop walks it.
    for (const ScriptLine &line : service.script)
        if (line.at_request == x.number)
            run_line(service, line.command, "script @" + std::to_string(x.number));
    Scale &scale = service.scale;
    on_request(scale);
    x.fault = scale.fault;
    // Cleared once copied, so a fault serves one request.
    scale.fault = Scale::None;
    switch (x.fault) {
    case Scale::Silent:
        // The model is not asked on this path or on close and reset: a tare request met by such a
        // fault takes no tare.
        x.note = "not answered (silent)";
        answer.end = ScaleAnswer::Silent;
        break;
    case Scale::Close:
    case Scale::Reset:
        x.note = x.fault == Scale::Close ? "connection closed instead of an answer"
                                         : "connection reset instead of an answer";
        answer.end = x.fault == Scale::Close ? ScaleAnswer::Close : ScaleAnswer::Reset;
        break;
    case Scale::Stray:
        // Built before answer_request runs, so a stray reading shows the scale as it was before
        // this command.
        x.stray = stray_frame(scale, x.cmd_no);
        x.note = "(stray frame sent first) ";
        // fall through
    case Scale::None: {
        std::string note;
        x.reply = answer_request(scale, request, length, note);
        x.note += note;
        answer.stray = x.stray;
        answer.reply = x.reply;
        break;
    }
    }
    if (service.on_exchange)
        service.on_exchange(x);
}

}  // namespace

const char *scale_command_name(unsigned char cmd_no)
{
    static const char *const names[] = {"read_baseinfo",  "send_zero",  "send_pre_tare",
                                        "set_tare_bykey", "clear_tare", "read_standard",
                                        "switch_resolution"};
    return cmd_no >= 0x90 && cmd_no <= 0x96 ? names[cmd_no - 0x90] : "?";
}

const char *fault_name(Scale::Fault fault)
{
    // In the order of Scale::Fault, which is the index.
    static const char *const names[] = {"", "silent", "close", "reset", "stray"};
    return names[fault];
}

void receive_scale_requests(ScaleService &service, ScaleClient &c)
{
    ScaleFrameHandlers handlers;
    handlers.answer = [&service](const unsigned char *request, int length, ScaleAnswer &answer) {
        handle_request(service, request, length, answer);
    };
    handlers.on_garbage = service.on_garbage;
    receive_scale_frames(c, handlers);
}

bool load_scale_script(ScaleService &service, const char *path, std::string &error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::string("cannot read the script ") + path;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    // The whole script must parse before any line runs, so a faulty one leaves the scale
    // untouched.
    if (!parse_script(text.str(), service.script, error)) {
        error = std::string(path) + ": " + error;
        return false;
    }
    for (const ScriptLine &line : service.script)
        if (line.at_request == 0)
            run_line(service, line.command, "script");
    return true;
}
