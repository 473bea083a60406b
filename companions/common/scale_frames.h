// The scale service's side of the DLL's scale protocol: the frames, and the
// loop that cuts whole requests out of a client's byte stream and hands each
// to a backend (the simulated scale, or a real one behind scale-service).
#pragma once

#include <winsock2.h>

#include <functional>
#include <string>
#include <vector>

typedef std::vector<unsigned char> Frame;

// The whole frame (header, payload, CR LF) with the length field filled in.
Frame make_frame(unsigned char cmd_no, const Frame &payload);

// The request's length field when the bytes begin with a whole request
// header, else 0; a length below 8 or above 256 gives -1 (not a frame).
int request_length(const unsigned char *bytes, int count);

// The reply to 0x95: flag bytes 6-8, the weight field (the weight with four
// decimals, or a bracket mark) and the tare field, ten bytes each.
enum class WeightShown { Number, UpperMark, LowerMark };
Frame reading_frame(bool stable, bool at_zero, bool tare_in_effect, WeightShown shown,
                    double weight, double tare);

// A zero or tare reply: the 16-bit status, then for a tare command that
// succeeded the tare now in effect as text with four decimals.
Frame status_frame(unsigned char cmd_no, int status);
Frame tare_status_frame(unsigned char cmd_no, int status, double tare);

// A number with four decimals, never "-0.0000".
std::string four_decimals(double value);

struct ScaleClient {
    SOCKET sock;
    std::vector<unsigned char> pending;
};

// What a backend does with one request: send `stray` (when not empty) as a
// receive of its own, then `reply` (none when empty); or end the connection.
struct ScaleAnswer {
    enum End { Reply, Silent, Close, Reset } end = Reply;
    Frame stray;
    Frame reply;
};

struct ScaleFrameHandlers {
    // Answers one whole request frame.
    std::function<void(const unsigned char *request, int length, ScaleAnswer &answer)> answer;
    std::function<void(int dropped_bytes)> on_garbage;  // bytes that were no request frame
};

// Receives what the client sent and answers every whole request in it;
// closes the client (sock INVALID_SOCKET) when it went away or an answer
// says so.
void receive_scale_frames(ScaleClient &client, const ScaleFrameHandlers &handlers);
