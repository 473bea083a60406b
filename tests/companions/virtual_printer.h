// A virtual ESC/POS receipt printer on a loopback port of its own, run on a
// thread of the test: every connection's bytes go through one PrinterModel,
// which keeps the paper as text and answers status queries from the state
// the test sets.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "printer_model.h"

class VirtualPrinter {
public:
    explicit VirtualPrinter(int columns = 48);  // listens on 127.0.0.1, a free port
    ~VirtualPrinter();
    VirtualPrinter(const VirtualPrinter &) = delete;
    VirtualPrinter &operator=(const VirtualPrinter &) = delete;

    int port() const { return port_; }
    void set_state(PrinterState state);
    // True once n connections have been closed by their peer, every byte
    // before the close taken.
    bool wait_closed(int n, int timeout_ms = 10000);
    int connections();
    // True once n bytes have been received in all.
    bool wait_received(size_t n, int timeout_ms = 10000);

    std::string received();
    std::string paper_text();
    std::vector<PaperRow> rows();
    std::vector<std::string> commands();
    std::vector<std::string> cuts();
    std::vector<std::string> pulses();

private:
    void run();

    PrinterModel model_;
    int port_ = 0;
    unsigned listener_ = ~0u;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_ = false;
    int connections_ = 0, closed_ = 0;
};

// A loopback port that nothing listens on: connecting to it is refused.
int closed_port();
