#include "common/scale_frames.h"

#include <windows.h>

#include <algorithm>

namespace {

void drop(ScaleClient &c, bool reset)
{
    if (reset) {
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

int request_length(const unsigned char *bytes, int count)
{
    if (count < 5)
        return 0;
    int length = bytes[3] | (bytes[4] << 8);
    return length < 8 || length > 256 ? -1 : length;
}

void receive_scale_frames(ScaleClient &c, const ScaleFrameHandlers &handlers)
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
            if (handlers.on_garbage)
                handlers.on_garbage((int)c.pending.size());
            c.pending.clear();
        }
        if (length <= 0 || (int)c.pending.size() < length)
            return;
        Frame request(c.pending.begin(), c.pending.begin() + length);
        c.pending.erase(c.pending.begin(), c.pending.begin() + length);
        ScaleAnswer answer;
        handlers.answer(request.data(), length, answer);
        carry_out(c, answer);
    }
}
