// The two device protocols a real scale speaks: the requests the scale
// service sends for each of its needs, and what it reads from the answers.
// No ports here: scale_device.cpp carries the bytes.
#pragma once

#include <string>

enum class ScaleProtocol { Sma, Sics };

// Why a device answer is no answer to work with; the scale-link statuses of
// the DLL's protocol (-1, -2, -3) are made from these.
enum class DeviceFailure {
    None,
    NoAnswer,  // nothing, or no whole answer, within the time-out; the port is down
    Garbage,   // an answer that is not one of the protocol's
    Refused,   // the scale does not know the command (SMA "?", SICS "ES")
};

// A weight as the scale showed it.
struct DeviceWeight {
    enum Range { Number, Over, Under, Error } range = Error;
    bool stable = false;
    bool at_zero = false;   // SMA: centre of zero; SICS: not told, left false
    bool net = false;       // SMA: the reading is net (a tare in effect); SICS: not told
    double value = 0;
    std::string unit;
};

// What a zero or tare command came back with.
enum class DeviceOutcome {
    Done,
    NotStable,   // SICS "I": not executable now
    OutOfRange,  // SMA zero/tare error, SICS "+"/"-" of Z, "-" of T
    Overload,    // SMA "O", SICS "+" of T
    Refused,     // SICS "L": the preset value is not one the scale takes
};

// The bytes that end an answer: CR for SMA, LF (of CR LF) for SICS.
char answer_end(ScaleProtocol p);

// Requests, with their framing. `command` is the protocol's own ("W", "I2").
std::string request(ScaleProtocol p, const std::string &command);
std::string weight_request(ScaleProtocol p, bool fine);  // SMA W or H, SICS SI
std::string zero_request(ScaleProtocol p);
std::string tare_request(ScaleProtocol p);
std::string preset_request(ScaleProtocol p, double value, const std::string &unit);
std::string clear_request(ScaleProtocol p);
std::string tare_query(ScaleProtocol p);  // SMA M, SICS TA
std::string reset_request(ScaleProtocol p);  // SICS @; SMA none ("")

// An answer without its framing (the leading LF of SMA, the CR LF).
std::string answer_text(ScaleProtocol p, const std::string &raw);

// Reads a weight answer (SMA's standard reply, SICS "S S|D value unit",
// "S +", "S -", "S I", and the tare answers "T S"/"TA A" with their value).
DeviceFailure read_weight(ScaleProtocol p, const std::string &text, DeviceWeight &weight);

// Reads the answer to a zero, tare, preset or clear request.
DeviceFailure read_outcome(ScaleProtocol p, const std::string &request, const std::string &text,
                           DeviceOutcome &outcome);

// The scale's description, for the base information.
struct DeviceInfo {
    std::string maker, model, revision, serial, capacity, division, unit;
};

// Reads one about/information line (SMA "MFG:...", "CAP:kg_:15:5:3", SICS
// "I2 A \"...\"", "I3 A", "I4 A") into info; false when it is none of them.
bool read_info_line(ScaleProtocol p, const std::string &text, DeviceInfo &info);
