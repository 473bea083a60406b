// A virtual pole display on a loopback port, run on a thread of the test:
// every connection's bytes go through one PoleModel, in the order they
// came, so that the test sees what a customer would see. It can stall (take
// connections, read nothing) and be unplugged (every connection reset,
// new ones reset as they come).
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pole_model.h"

class VirtualPole {
public:
    // port 0: a free one.
    VirtualPole(bool led8, int columns = 20, int rows = 2, int port = 0);
    ~VirtualPole();
    VirtualPole(const VirtualPole &) = delete;
    VirtualPole &operator=(const VirtualPole &) = delete;

    int port() const { return port_; }
    bool listening() const { return listener_ != ~0u; }
    void set_stalled(bool stalled);
    void set_unplugged(bool unplugged);  // returns once the display is so
    // True once the display shows rows (compared as UTF-8 rows without
    // their trailing spaces) within timeout_ms: a bound for a loaded
    // machine, as a passing case goes on once they are shown.
    bool wait_screen(const std::vector<std::string> &rows, int timeout_ms = 15000);
    // True once n bytes have come in all.
    bool wait_received(size_t n, int timeout_ms = 15000);

    std::vector<std::string> screen();  // without trailing spaces
    std::string received();
    std::vector<std::string> faults();
    int connections();

private:
    void run();

    PoleModel model_;
    int port_ = 0;
    unsigned listener_ = ~0u;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_ = false, stalled_ = false, unplugged_ = false;
    int connections_ = 0;
    unsigned long long rounds_ = 0;  // of the thread's loop
};
