// A virtual retail scale on a loopback port, run on a thread of its own,
// speaking SMA or SICS: a settable load, motion, tare, capacity, silence,
// garbage, late answers and a pulled plug. It records every command it was
// sent. The tests' scale fixture, and virtual-scale.exe.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

enum class ScaleDialect { Sma, Sics };

class VirtualScale {
public:
    // Listens on 127.0.0.1:port, or on a free port when port is 0.
    explicit VirtualScale(ScaleDialect dialect, int port = 0);
    ~VirtualScale();
    VirtualScale(const VirtualScale &) = delete;
    VirtualScale &operator=(const VirtualScale &) = delete;

    int port() const { return port_; }
    bool listening() const { return listener_ != ~0u; }
    ScaleDialect dialect() const { return dialect_; }

    // The whole load on the platform in kg; the scale is 15 kg × 5 g (1 g in
    // high resolution), zero settable within 0.3 kg.
    void set_load(double kg);
    // In motion for the next n weight requests; -1: until told otherwise.
    void set_motion(int weight_requests);
    void set_tare(double kg);
    void set_silent(bool silent);    // takes requests, answers nothing
    void set_garbage(bool garbage);  // answers bytes of no protocol
    void set_delay(int ms);          // answers each request this late
    // Pulls the plug: every connection is closed, and new ones are closed
    // as soon as they are made, until plug().
    void unplug();
    void plug();

    double tare();
    double zero_offset();
    // The commands received, without their framing ("W", "TA 1.500 kg").
    std::vector<std::string> commands();
    void clear_commands();
    // Told each command and its framed answer (empty when none) on the
    // scale's thread, before the answer is sent.
    void set_on_command(std::function<void(const std::string &, const std::string &)> f);
    // True once n connections have been accepted in all. It returns as soon
    // as they came; the bound is generous, as scale-service has taken more
    // than 5 s to start and connect with three runs of the suites at once.
    bool wait_connections(int n, int timeout_ms = 20000);
    int connections();

    // The answer to one command, framed, as the scale's firmware makes it;
    // empty when there is none.
    std::string answer(const std::string &command);

private:
    void run();
    bool serve(unsigned long long sock, std::string &pending);
    std::string weight_answer(bool fine, char gross_net);

    ScaleDialect dialect_;
    int port_ = 0;
    unsigned listener_ = ~0u;
    std::thread thread_;
    enum { None, Unplug, Plug } plug_request_ = None;
    bool unplugged_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_ = false;
    int connections_ = 0;

    double load_ = 0, zero_ = 0, tare_ = 0;
    int motion_ = 0;
    bool silent_ = false, garbage_ = false;
    int delay_ms_ = 0;
    std::vector<std::string> commands_;
    std::function<void(const std::string &, const std::string &)> on_command_;
};

// The SICS scale's answers and the SMA scale's as text, for expectations.
extern const char VIRTUAL_SCALE_GARBAGE[];
