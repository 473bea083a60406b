#include "real_scale.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

namespace {

const DWORD TARE_FRESH_MS = 1000;  // a tare read back from the scale is asked again after this
const int SETTLE_POLL_MS = 50;

// Statuses of the DLL's zero and tare replies.
enum {
    OK = 0, NOT_STABLE = 1, LOAD = 2, OVERLOAD = 3, PARAMETER = 4,
    LINK_TRANSFER = -1, LINK_GARBAGE = -2, LINK_REFUSED = -3,
};

int link_status(DeviceFailure f)
{
    return f == DeviceFailure::Garbage ? LINK_GARBAGE
           : f == DeviceFailure::Refused ? LINK_REFUSED
                                         : LINK_TRANSFER;
}

int outcome_status(DeviceOutcome o)
{
    switch (o) {
    case DeviceOutcome::Done: return OK;
    case DeviceOutcome::NotStable: return NOT_STABLE;
    case DeviceOutcome::OutOfRange: return LOAD;
    case DeviceOutcome::Overload: return OVERLOAD;
    case DeviceOutcome::Refused: return PARAMETER;
    }
    return LOAD;
}

// One device request and its answer, with the traffic told to the operator.
DeviceFailure ask(RealScale &s, const std::string &request, std::string &answer)
{
    DeviceFailure f = s.device.ask(request, answer);
    if (s.on_device_traffic) {
        std::string shown = answer_text(s.config.protocol, request);
        static const char *const FAILURES[] = {"", "(no answer)", "(garbage)", "(refused)"};
        s.on_device_traffic("  > " + shown + "  < " +
                            (f == DeviceFailure::None || f == DeviceFailure::Refused
                                 ? answer
                                 : std::string(FAILURES[(int)f])));
    }
    return f;
}

// A weight answer, read.
DeviceFailure ask_weight(RealScale &s, const std::string &request, DeviceWeight &w)
{
    std::string answer;
    DeviceFailure f = ask(s, request, answer);
    if (f == DeviceFailure::None)
        f = read_weight(s.config.protocol, answer, w);
    return f;
}

DeviceFailure ask_outcome(RealScale &s, const std::string &request, DeviceOutcome &o)
{
    std::string answer;
    DeviceFailure f = ask(s, request, answer);
    std::string command = answer_text(s.config.protocol, request);
    if (f == DeviceFailure::None)
        f = read_outcome(s.config.protocol, command, answer, o);
    return f;
}

DeviceFailure read_scale(RealScale &s, DeviceWeight &w)
{
    return ask_weight(s, weight_request(s.config.protocol, s.resolution == 1), w);
}

// Asks the scale for its tare; on failure the tare stays as it was.
DeviceFailure refresh_tare(RealScale &s)
{
    DeviceWeight w;
    DeviceFailure f = ask_weight(s, tare_query(s.config.protocol), w);
    if (f == DeviceFailure::None && w.range == DeviceWeight::Number) {
        s.tare = w.value;
        s.tare_known = true;
        s.tare_asked_at = GetTickCount();
    }
    return f;
}

// The tare that goes with a reading. SMA tells whether the reading is net;
// SICS does not, so its tare is asked again once it is older than a second.
void tare_for_reading(RealScale &s, const DeviceWeight &w)
{
    if (s.config.protocol == ScaleProtocol::Sma && !w.net) {
        s.tare = 0;
        s.tare_known = true;
        s.tare_asked_at = GetTickCount();
        return;
    }
    if (!s.tare_known || GetTickCount() - s.tare_asked_at > TARE_FRESH_MS)
        refresh_tare(s);
}

Frame reading_frame(RealScale &s)
{
    DeviceWeight w;
    if (read_scale(s, w) != DeviceFailure::None || w.range == DeviceWeight::Error)
        return no_reading_frame();
    tare_for_reading(s, w);
    bool tare_in_effect = s.config.protocol == ScaleProtocol::Sma ? w.net : s.tare != 0;
    bool at_zero = s.config.protocol == ScaleProtocol::Sma
                       ? w.at_zero
                       : w.range == DeviceWeight::Number && fabs(w.value + s.tare) < 0.00005;
    WeightShown shown = w.range == DeviceWeight::Over    ? WeightShown::UpperMark
                        : w.range == DeviceWeight::Under ? WeightShown::LowerMark
                                                         : WeightShown::Number;
    return reading_frame(w.stable, at_zero, tare_in_effect, shown, w.value,
                         tare_in_effect ? s.tare : 0);
}

// Waits for a steady weight, for at most the stability time: OK, or the
// status that refuses the command (not stable, overload, a link failure).
int settle(RealScale &s)
{
    DWORD start = GetTickCount();
    for (;;) {
        DeviceWeight w;
        DeviceFailure f = read_scale(s, w);
        if (f != DeviceFailure::None)
            return link_status(f);
        if (w.range == DeviceWeight::Over)
            return OVERLOAD;
        if (w.stable && w.range != DeviceWeight::Error)
            return OK;
        if ((int)(GetTickCount() - start) >= s.config.stability_ms)
            return NOT_STABLE;
        Sleep(SETTLE_POLL_MS);
    }
}

Frame zero_frame(RealScale &s)
{
    int status = settle(s);
    if (status != OK)
        return status_frame(0x91, status);
    DeviceOutcome o;
    DeviceFailure f = ask_outcome(s, zero_request(s.config.protocol), o);
    return status_frame(0x91, f != DeviceFailure::None ? link_status(f)
                              : o == DeviceOutcome::Refused ? LOAD
                                                             : outcome_status(o));
}

// A tare command's reply: its status, and on success the tare now in effect.
Frame tare_frame(RealScale &s, unsigned char cmd_no, const std::string &request)
{
    DeviceOutcome o;
    DeviceFailure f = ask_outcome(s, request, o);
    if (f != DeviceFailure::None)
        return status_frame(cmd_no, link_status(f));
    int status = outcome_status(o);
    if (status != OK)
        return status_frame(cmd_no, status);
    if (cmd_no == 0x94) {
        s.tare = 0;
        s.tare_known = true;
        s.tare_asked_at = GetTickCount();
    } else {
        f = refresh_tare(s);
        if (f != DeviceFailure::None)
            return status_frame(cmd_no, link_status(f));
    }
    return tare_status_frame(cmd_no, OK, s.tare);
}

Frame tare_by_key_frame(RealScale &s)
{
    int status = settle(s);
    if (status != OK)
        return status_frame(0x93, status);
    return tare_frame(s, 0x93, tare_request(s.config.protocol));
}

Frame preset_frame(RealScale &s, const unsigned char *request, int length)
{
    if (length < 12)
        return status_frame(0x92, 5);  // data error: no value
    int32_t thousandths = (int32_t)((uint32_t)request[6] | ((uint32_t)request[7] << 8) |
                                    ((uint32_t)request[8] << 16) | ((uint32_t)request[9] << 24));
    if (thousandths < 0)
        return status_frame(0x92, PARAMETER);
    DeviceWeight w;
    std::string unit = "kg";
    if (s.config.protocol == ScaleProtocol::Sics && read_scale(s, w) == DeviceFailure::None &&
        !w.unit.empty())
        unit = w.unit;  // SICS names the unit of a preset
    return tare_frame(s, 0x92, preset_request(s.config.protocol, thousandths / 1000.0, unit));
}

// Base information: fixed fields of text, each padded with NUL bytes.
Frame base_info_frame(RealScale &s)
{
    ScaleProtocol p = s.config.protocol;
    DeviceInfo info;
    std::string answer;
    bool any = false;
    auto take = [&](const char *command) {
        DeviceFailure f = ask(s, request(p, command), answer);
        bool line = f == DeviceFailure::None && read_info_line(p, answer, info);
        any = any || line;
        return line && answer.compare(0, 4, "END:") != 0;
    };
    if (p == ScaleProtocol::Sma) {
        if (take("A"))
            for (int i = 0; i < 8 && take("B"); i++) {
            }
        if (take("I"))
            for (int i = 0; i < 8 && take("N"); i++) {
            }
    } else {
        take("I2");
        take("I3");
        take("I4");
    }
    if (!any)
        return make_frame(0x90, {0});
    struct Field {
        int offset, width;
        std::string text;
    } fields[] = {
        {0, 16, info.maker},     {16, 8, info.revision}, {24, 8, info.model},
        {32, 8, info.capacity},  {40, 8, info.division}, {48, 8, info.serial},
        {56, 4, info.unit},      {60, 4, std::to_string(s.resolution)},
    };
    Frame payload(65, 0);
    payload[0] = 1;
    for (const Field &f : fields)
        memcpy(&payload[1 + f.offset], f.text.data(), std::min<size_t>(f.text.size(), f.width - 1));
    return make_frame(0x90, payload);
}

}  // namespace

Frame no_reading_frame()
{
    // Header and two bytes that are not CR LF.
    return Frame{0x02, 0x00, 0x95, 0x08, 0x00, 0x00, 0x00, 0x00};
}

void answer_real_request(RealScale &s, const unsigned char *request, int length,
                         ScaleAnswer &answer)
{
    switch (request[2]) {
    case 0x90: answer.reply = base_info_frame(s); break;
    case 0x91: answer.reply = zero_frame(s); break;
    case 0x92: answer.reply = preset_frame(s, request, length); break;
    case 0x93: answer.reply = tare_by_key_frame(s); break;
    case 0x94: answer.reply = tare_frame(s, 0x94, clear_request(s.config.protocol)); break;
    case 0x95: answer.reply = reading_frame(s); break;
    case 0x96:
        if (length >= 10 && (request[6] | request[7] << 8) <= 1)
            s.resolution = request[6];
        break;
    default: break;  // not a command of the DLL: no reply, as the simulator
    }
}
