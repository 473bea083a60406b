#include "scale_device.h"

#include <windows.h>

#include <string.h>

#include "common/device_log.h"

namespace {

const int REOPEN_MS = 200;     // between attempts to open a port that failed
const size_t LONGEST_ANSWER = 128;  // more without an end is no answer of a scale

}  // namespace

ScaleDevice::ScaleDevice(const ScaleConfig &config) : config_(config) {}

ScaleDevice::~ScaleDevice()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    if (open_)
        printer_close(link_);
}

void ScaleDevice::start() { thread_ = std::thread([this] { reopen_loop(); }); }

void ScaleDevice::event(const std::string &text)
{
    if (on_event)
        on_event(text);
}

// Only this thread writes link_ while the port is closed; the serving thread
// uses it only while it is open.
void ScaleDevice::reopen_loop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    DWORD opened_at = GetTickCount() - REOPEN_MS;
    while (!stopping_) {
        // A port that fails again at once is not hammered: opened at most
        // once per REOPEN_MS.
        int since_open = (int)(GetTickCount() - opened_at);
        if (!open_ && since_open < REOPEN_MS) {
            wake_.wait_for(lock, std::chrono::milliseconds(REOPEN_MS - since_open));
            continue;
        }
        if (!open_) {
            opened_at = GetTickCount();
            StationConfig station;
            station.output = config_.device;
            station.timeout_ms = config_.timeout_ms;
            std::string error;
            lock.unlock();
            bool opened = printer_open(station, link_, error);
            if (opened)
                send_reset();
            lock.lock();
            if (opened) {
                open_ = true;
                last_failure_.clear();
                event(config_.device.text + ": open");
            } else if (error != last_failure_) {
                last_failure_ = error;
                event(error + " (trying again every " + std::to_string(REOPEN_MS) + " ms)");
            }
        }
        wake_.wait_for(lock, std::chrono::milliseconds(REOPEN_MS));
    }
}

// SICS: "@" cancels whatever the scale was doing for the last port; its
// answer is awaited (and dropped) here so that it never meets a request.
void ScaleDevice::send_reset()
{
    std::string reset = reset_request(config_.protocol), error;
    if (reset.empty() || !printer_send(link_, reset, error))
        return;
    DWORD start = GetTickCount();
    for (int left = config_.timeout_ms; left > 0;
         left = config_.timeout_ms - (int)(GetTickCount() - start)) {
        char chunk[128];
        int n = printer_receive(link_, chunk, sizeof chunk, left, error);
        if (n <= 0 || memchr(chunk, answer_end(config_.protocol), (size_t)n))
            return;
    }
}

void ScaleDevice::close_port(const std::string &why)
{
    printer_close(link_);
    open_ = false;
    event(config_.device.text + ": closed, " + why + "; reopening");
    wake_.notify_all();
}

DeviceFailure ScaleDevice::ask(const std::string &request, std::string &answer)
{
    answer.clear();
    if (!open_)
        return DeviceFailure::NoAnswer;
    printer_discard_input(link_);
    std::string error;
    bool sent = printer_send(link_, request, error);
    device_log_add('>', request, sent ? "" : error);
    if (!sent) {
        close_port(error);
        return DeviceFailure::NoAnswer;
    }
    const char end = answer_end(config_.protocol);
    std::string raw;
    DWORD start = GetTickCount();
    for (;;) {
        int left = config_.timeout_ms - (int)(GetTickCount() - start);
        char chunk[128];
        int n = left > 0 ? printer_receive(link_, chunk, sizeof chunk, left, error) : 0;
        if (n < 0) {
            device_log_add('<', raw, error);
            close_port(error);
            return DeviceFailure::NoAnswer;
        }
        if (n == 0) {
            std::string why = "no whole answer within " + std::to_string(config_.timeout_ms) + " ms";
            device_log_add('<', raw, why);
            close_port(why);
            return DeviceFailure::NoAnswer;
        }
        raw.append(chunk, (size_t)n);
        size_t at = raw.find(end);
        if (at != std::string::npos) {
            // Anything after the end is no part of this answer; it is
            // discarded before the next request.
            device_log_add('<', raw);
            answer = answer_text(config_.protocol, raw.substr(0, at + 1));
            return DeviceFailure::None;
        }
        if (raw.size() > LONGEST_ANSWER) {
            device_log_add('<', raw, "too long for an answer");
            return DeviceFailure::Garbage;
        }  // the rest is discarded before the next request
    }
}
