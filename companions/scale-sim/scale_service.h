// The scale service on its sockets: requests cut from a client's byte
// stream, the script lines and the armed fault applied, the model's reply
// sent. scale-sim and the station panel both serve the scale through this.
#pragma once

#include <winsock2.h>

#include <functional>
#include <string>
#include <vector>

#include "scale_model.h"

// What one request did.
struct ScaleExchange {
    int number;             // counted from 1 over all connections
    unsigned char cmd_no;
    Frame request;
    Frame stray;            // the stray frame sent before the reply, if any
    Frame reply;            // empty when none was sent
    Scale::Fault fault;     // the fault the request met
    std::string note;       // what happened, in words
};

struct ScaleService {
    Scale scale;
    std::vector<ScriptLine> script;
    int request_count = 0;
    // Runs a script line (`origin` is "script @N"); unset, the line goes to
    // apply_command.
    std::function<void(const std::string &command, const std::string &origin)> run_command;
    std::function<void(const ScaleExchange &)> on_exchange;
    std::function<void(int dropped_bytes)> on_garbage;  // bytes that were no request frame
};

// The export name of a scale command, "?" for one outside 0x90..0x96.
const char *scale_command_name(unsigned char cmd_no);

// The fault as the operator names it ("silent", ...), "" for none.
const char *fault_name(Scale::Fault fault);

// Receives what the client sent and answers every whole request in it;
// closes the client (sock INVALID_SOCKET) when it went away or a fault says so.
void receive_scale_requests(ScaleService &service, ScaleClient &client);

// Reads a script file into service.script and runs its lines without @N
// (origin "script"). False with the reason when it cannot be read or parsed.
bool load_scale_script(ScaleService &service, const char *path, std::string &error);
