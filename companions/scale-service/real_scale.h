// The DLL's scale requests carried out on a real scale: each request of the
// DLL becomes the device requests of the scale's protocol, and the answers
// become the DLL's reply frame (docs/station.md, "Scale", has the tables).
#pragma once

#include "common/scale_frames.h"

#include <windows.h>

#include <functional>
#include <string>

#include "scale_device.h"

struct RealScale {
    explicit RealScale(const ScaleConfig &c) : config(c), device(c) {}
    ScaleConfig config;
    ScaleDevice device;
    int resolution = 0;       // 1: SMA's high-resolution weight
    double tare = 0;          // the tare in effect as last asked or set
    bool tare_known = false;
    DWORD tare_asked_at = 0;  // tick count of the last tare query
    // One line per device request and answer, for the operator.
    std::function<void(const std::string &)> on_device_traffic;
};

// Answers one whole request frame of the DLL.
void answer_real_request(RealScale &scale, const unsigned char *request, int length,
                         ScaleAnswer &answer);

// The reply frame a read_standard gets when the scale gave no reading: a
// frame that the DLL rejects, so the call fails with 255.
Frame no_reading_frame();
