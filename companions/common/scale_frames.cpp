/*
 * Builds the scale protocol's reply frames and runs the receiving side for one client.
 * receive_scale_frames collects bytes in the client's pending buffer, cuts off each complete
 * request, lets the handler fill in a ScaleAnswer and has carry_out send it or close the socket. A
 * sock of INVALID_SOCKET is the sign, here and for the caller, that the client is gone.
 */
#include "common/scale_frames.h"

#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>

namespace {

const unsigned char UPPER_MARK[] = {0xA9, 0xB3, 0xA9, 0xA5, 0xA9, 0xB7};  // ┏━┓
const unsigned char LOWER_MARK[] = {0xA9, 0xBB, 0xA9, 0xA5, 0xA9, 0xBF};  // ┗━┛
const size_t FIELD_WIDTH = 10;  // weight field bytes 9-18, tare field bytes 19-28

void put_field(Frame &payload, const unsigned char *bytes, size_t count)
{
    size_t start = payload.size();
    // Takes at most nine bytes, so the zero fill below always leaves a terminator in the ten-byte
    // field. "12.3450" is followed by three zeros, while "12345.6789" loses its last digit.
    payload.insert(payload.end(), bytes, bytes + std::min(count, FIELD_WIDTH - 1));
    payload.resize(start + FIELD_WIDTH, 0);
}

void put_number_field(Frame &payload, double value)
{
    std::string text = four_decimals(value);
    put_field(payload, (const unsigned char *)text.data(), text.size());
}

void drop(ScaleClient &c, bool reset)
{
    if (reset) {
        // Lingering with a zero timeout makes closesocket abort the connection with a reset
        // instead of closing it in the normal way.
        linger off = {1, 0};
        setsockopt(c.sock, SOL_SOCKET, SO_LINGER, (const char *)&off, sizeof off);
    }
    closesocket(c.sock);
    c.sock = INVALID_SOCKET;
}

void send_frame(ScaleClient &c, const Frame &frame)
{
    if (!frame.empty())
        send(c.sock, (const char *)frame.data(), (int)frame.size(), 0);
}

void carry_out(ScaleClient &c, const ScaleAnswer &answer)
{
    switch (answer.end) {
    case ScaleAnswer::Silent: break;
    case ScaleAnswer::Close:
    case ScaleAnswer::Reset: drop(c, answer.end == ScaleAnswer::Reset); break;
    case ScaleAnswer::Reply:
        if (!answer.stray.empty()) {
            send_frame(c, answer.stray);
            Sleep(100);  // the stray frame and the reply arrive as two receives
        }
        send_frame(c, answer.reply);
        break;
    }
}

}  // namespace

Frame make_frame(unsigned char cmd_no, const Frame &payload)
{
    // Six header bytes, the payload, then CR LF. The 23-byte payload of a reading gives 31, stored
    // low byte first as 1F 00; header bytes 1 and 5 stay zero.
    size_t length = 6 + payload.size() + 2;
    Frame frame(length, 0);
    frame[0] = 0x02;
    frame[2] = cmd_no;
    frame[3] = (unsigned char)(length & 0xFF);
    frame[4] = (unsigned char)(length >> 8);
    std::copy(payload.begin(), payload.end(), frame.begin() + 6);
    frame[length - 2] = 0x0D;
    frame[length - 1] = 0x0A;
    return frame;
}

std::string four_decimals(double value)
{
    char text[32];
    snprintf(text, sizeof text, "%.4f", value);
    // A tiny negative value such as -0.00001 rounds to "-0.0000", which would show a sign on a
    // zero weight.
    return strcmp(text, "-0.0000") == 0 ? "0.0000" : text;
}

Frame reading_frame(bool stable, bool at_zero, bool tare_in_effect, WeightShown shown,
                    double weight, double tare)
{
    Frame payload;
    payload.push_back(stable ? 1 : 0);
    payload.push_back(at_zero ? 1 : 0);
    payload.push_back(tare_in_effect ? 1 : 0);
    if (shown == WeightShown::UpperMark)
        put_field(payload, UPPER_MARK, sizeof UPPER_MARK);
    else if (shown == WeightShown::LowerMark)
        put_field(payload, LOWER_MARK, sizeof LOWER_MARK);
    else
        put_number_field(payload, weight);
    put_number_field(payload, tare);
    return make_frame(0x95, payload);
}

Frame status_frame(unsigned char cmd_no, int status)
{
    Frame payload;
    // Low byte first: status 0x0102 is sent as 02 01.
    payload.push_back((unsigned char)(status & 0xFF));
    payload.push_back((unsigned char)((status >> 8) & 0xFF));
    return make_frame(cmd_no, payload);
}

Frame tare_status_frame(unsigned char cmd_no, int status, double tare)
{
    Frame payload;
    payload.push_back((unsigned char)(status & 0xFF));
    payload.push_back((unsigned char)((status >> 8) & 0xFF));
    if (status == 0) {
        for (char c : four_decimals(tare))
            payload.push_back((unsigned char)c);
        // The tare text has no fixed width here, unlike in a reading, so a zero byte ends it.
        payload.push_back(0);
    }
    return make_frame(cmd_no, payload);
}

int request_length(const unsigned char *bytes, int count)
{
    // The length field occupies bytes 3 and 4, so nothing can be judged before five bytes are in.
    if (count < 5)
        return 0;
    int length = bytes[3] | (bytes[4] << 8);
    // Eight is an empty payload: six header bytes plus CR LF.
    return length < 8 || length > 256 ? -1 : length;
}

void receive_scale_frames(ScaleClient &c, const ScaleFrameHandlers &handlers)
{
    unsigned char chunk[512];
    int n = recv(c.sock, (char *)chunk, sizeof chunk, 0);
    // Zero means the peer closed the connection, a negative value that the receive failed.
    if (n <= 0) {
        drop(c, false);
        return;
    }
    c.pending.insert(c.pending.end(), chunk, chunk + n);
    // One receive may hold several requests, or only part of one. The socket is tested each time
    // because carry_out may have closed it, and requests queued behind that one then go
    // unanswered.
    while (c.sock != INVALID_SOCKET && !c.pending.empty()) {
        int length = request_length(c.pending.data(), (int)c.pending.size());
        if (length < 0) {
            if (handlers.on_garbage)
                handlers.on_garbage((int)c.pending.size());
            // A bad length gives no place where the next frame would start, so everything buffered
            // is thrown away.
            c.pending.clear();
        }
        // Also ends the pass after garbage, when length is -1. An incomplete request stays in
        // pending until more bytes arrive.
        if (length <= 0 || (int)c.pending.size() < length)
            return;
        // Copied out first, as the erase below moves the bytes the handler is about to read.
        Frame request(c.pending.begin(), c.pending.begin() + length);
        c.pending.erase(c.pending.begin(), c.pending.begin() + length);
        ScaleAnswer answer;
        handlers.answer(request.data(), length, answer);
        carry_out(c, answer);
    }
}
