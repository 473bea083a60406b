// The simulated scale: its state, the reply frame for each request, and the
// operator commands that change it. No sockets here: the service loop in
// main.cpp feeds requests in and writes the frames out.
#pragma once

#include <string>
#include <vector>

#include "common/scale_frames.h"

// Weights are in kilograms.
struct Scale {
    // What the scale is.
    double capacity = 15.0;      // maximum load shown as a number
    double division = 0.005;     // step of the readings at resolution 0
    double fine_division = 0.001;  // step at resolution 1
    double zero_range = 0.3;     // zero may be set within this of the power-up zero
    int resolution = 0;

    // What lies on it and what the operator and the host did.
    double load = 0.0;           // the real load on the platform
    double zero_offset = 0.0;    // the load that reads as gross zero
    double tare = 0.0;           // tare in effect, 0 for none
    bool stable = true;
    int unstable_requests = 0;   // > 0: unstable for that many more requests

    // Fault for the next request.
    enum Fault { None, Silent, Close, Reset, Stray } fault = None;
};

double scale_step(const Scale &s);
double gross_reading(const Scale &s);   // rounded to the step
double net_reading(const Scale &s);
bool is_overloaded(const Scale &s);     // gross above capacity + 9 steps
bool is_below_zero_range(const Scale &s);  // gross below -zero_range
bool is_at_zero(const Scale &s);        // gross within a quarter step of zero

// Status values of the zero and tare replies.
enum {
    ZERO_OK = 0, ZERO_NOT_STABLE = 1, ZERO_LOAD = 2, ZERO_OVERLOAD = 3,
    TARE_OK = 0, TARE_DISABLED = 1, TARE_LOAD = 2, TARE_OVERLOAD = 3, TARE_PARAMETER = 4,
};

// The 64 bytes of base information.
Frame base_info(const Scale &s);

// Carries out one request (a whole frame) and returns its reply frame; the
// reply is empty for 0x96 and for an unknown command. `note` says in words
// what happened, for the operator.
Frame answer_request(Scale &s, const unsigned char *request, int length, std::string &note);

// A reply frame of another command than cmd_no, complete and well formed,
// for the "stray" fault.
Frame stray_frame(const Scale &s, unsigned char cmd_no);

// Applies one operator command ("load 1.25", "unstable 2", "silent", ...).
// Returns false with a message for a line it does not know.
bool apply_command(Scale &s, const std::string &line, std::string &message);

// Called before each request is answered: counts down a timed instability.
void on_request(Scale &s);

// One line of a script: `@N command` takes effect when request N (counted
// from 1 over all connections) arrives; a line without @N at start.
struct ScriptLine {
    int at_request;  // 0: at start
    std::string command;
};
bool parse_script(const std::string &text, std::vector<ScriptLine> &lines, std::string &error);

std::string describe(const Scale &s);  // the state in one line
extern const char *const SCALE_COMMAND_HELP;
