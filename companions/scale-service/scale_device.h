// The port the scale is on: one request, one answer, each answer awaited
// for at most the configured time-out. A port that fails, or a scale that
// does not answer in time, is closed and opened again by a
// thread of its own, so that an answer arriving late never meets the next
// request and no request waits for the port to come back.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "escpos/transport.h"
#include "scale_config.h"

class ScaleDevice {
public:
    explicit ScaleDevice(const ScaleConfig &config);
    ~ScaleDevice();
    ScaleDevice(const ScaleDevice &) = delete;
    ScaleDevice &operator=(const ScaleDevice &) = delete;

    // Starts the thread that opens the port (and reopens it when it fails).
    void start();
    // Sends the request and waits for one answer; the answer's text without
    // its framing. Never waits longer than the time-out.
    DeviceFailure ask(const std::string &request, std::string &answer);
    bool is_open() const { return open_; }
    // Says what happened to the port: opened, failed and why.
    std::function<void(const std::string &)> on_event;

private:
    void reopen_loop();
    void send_reset();
    void close_port(const std::string &why);
    void event(const std::string &text);

    ScaleConfig config_;
    PrinterLink link_;
    std::atomic<bool> open_{false};
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
    std::string last_failure_;
};
