// A fake TCP service on a fixed loopback port, run on a thread of the test
// process. It counts connections, records every byte received on each one,
// and answers each received chunk (one request: the library sends each
// request with one send) with the next action of its script.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct Action {
    enum Kind { Reply, Silent, Close, Reset } kind;
    std::vector<std::string> parts;  // Reply: one write each, pause_ms apart
    int pause_ms;
};

Action reply(const std::string &bytes);
// The bytes in two writes, so that the peer's first receive gets only `first`.
Action reply_split(const std::string &first, const std::string &second, int pause_ms = 100);
// The bytes in one write, delay_ms after the request arrived.
Action reply_after(int delay_ms, const std::string &bytes);
Action silent();
Action close_connection();   // graceful close
Action reset_connection();   // SO_LINGER 0: the peer sees a reset

class FakeService {
public:
    explicit FakeService(int port);
    ~FakeService();
    FakeService(const FakeService &) = delete;
    FakeService &operator=(const FakeService &) = delete;

    // Appends actions; once the script is used up, default_action answers.
    void script(std::initializer_list<Action> actions);
    void set_default(const Action &action);

    int connections() const;
    int closed_by_peer() const;  // connections the peer closed or reset
    std::string received(int connection) const;  // 0-based, in order of accept
    std::vector<std::string> requests() const;   // every chunk, all connections
    std::string all_received() const;
    // The requests received since the last call of either: at least one is
    // waited for, or with expect_none a short while is let pass.
    std::vector<std::string> new_requests(bool expect_none = false);
    std::string new_bytes(bool expect_none = false);  // the same, joined

    bool wait_connections(int n, int timeout_ms = 5000) const;
    bool wait_requests(size_t n, int timeout_ms = 5000) const;
    // Resets every open connection at once (the service "drops" its peers).
    void reset_all();

    // Requests that the script leaves unanswered get the answer `answer` makes
    // of them (before the default action); for callers on several threads.
    void answer_with(std::function<Action(const std::string &request)> answer);
    // Sends bytes on every open connection, unasked (a stray frame); returns
    // once they are sent. Under Wine they reach the peer with the service's
    // next turn, up to 20 ms later: a test that needs them waiting at the
    // peer sends them as a second part of a reply and uses wait_answered.
    void push(const std::string &bytes);
    // Closes every open connection gracefully (a service restart or stop).
    void close_all();
    // Waits until n requests have had their whole action carried out.
    bool wait_answered(size_t n, int timeout_ms = 5000) const;

private:
    struct Peer {
        unsigned sock;
        int index;
    };
    void run();
    void serve(Peer &peer);
    Action next_action(const std::string &request);

    int port_;
    unsigned listener_ = ~0u;
    std::thread thread_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stop_ = false;
    bool reset_requested_ = false;
    bool close_requested_ = false;
    bool push_requested_ = false;
    std::string push_;
    size_t answered_ = 0;
    std::function<Action(const std::string &)> answer_;
    std::deque<Action> script_;
    Action default_;
    std::vector<Peer> peers_;
    std::vector<std::string> by_connection_;
    std::vector<std::string> requests_;
    int closed_by_peer_ = 0;
    size_t taken_ = 0;  // requests handed out by new_requests
};
