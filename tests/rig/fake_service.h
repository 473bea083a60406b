// A fake TCP service on a fixed loopback port, run on a thread of the test
// process. It counts connections, records every byte received on each one,
// and answers each received chunk (one request: the library sends each
// request with one send) with the next action of its script.
#pragma once

#include <stdint.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rig/socket_watch.h"

struct Action {
    enum Kind { Reply, Silent, Close, Reset } kind;
    std::vector<std::string> parts;  // Reply: one write each, pause_ms apart
    int pause_ms;
    // What the service waits for before each write after the first.
    enum Wait { Pause, Gate, PeerRead } between = Pause;
    bool held = false;  // waits at the gate before anything else
    bool then_close = false;  // Reply: the connection is closed after the last write
    // Written first, on the connection that carried the request before this
    // one (whichever it is, and if it is still open at the service): a
    // late answer to that request.
    std::string late;
};

Action reply(const std::string &bytes);
// The bytes in two writes, so that the peer's first receive gets only `first`.
Action reply_split(const std::string &first, const std::string &second, int pause_ms = 100);
// The bytes in one write, delay_ms after the request arrived.
Action reply_after(int delay_ms, const std::string &bytes);
// The bytes, then a graceful close: a reply cut short by a service that stops.
Action reply_then_close(const std::string &bytes);
// `late` on the previous request's connection, then `action` on this one's.
Action after_late(const std::string &late, Action action);
Action silent();
Action close_connection();   // graceful close
Action reset_connection();   // SO_LINGER 0: the peer sees a reset

// The gate. A held action waits until the test calls release(), then acts;
// the service serves nothing else meanwhile, so the peer's receive waits.
Action held(Action action);
// `first` at once, `second` once the test calls release().
Action reply_split_held(const std::string &first, const std::string &second);
// Each write waits until the peer has read every byte before it, so that
// each part is a receive of its own however loaded the machine is.
Action reply_each_read(std::initializer_list<std::string> parts);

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

    // A gate: it returns as soon as n connections came. Its bound is for a
    // case that fails, and generous: a Wine program that connects can take
    // more than 5 s to start on a busy machine.
    bool wait_connections(int n, int timeout_ms = 20000) const;
    // Request n (1-based) has arrived.
    bool wait_requests(size_t n, int timeout_ms = 5000) const;
    // Resets every open connection at once (the service "drops" its peers).
    void reset_all();

    // The gate: lets one held action (or one held write) go; a release
    // before the service reaches the gate is kept for it.
    void release();
    // The service waits at the gate (held > 0: that many times in all).
    bool wait_held(int held = 1, int timeout_ms = 5000) const;
    // The peer's end of every connection of ours has read all we sent, or
    // is gone: read from the system's TCP table, not from the peer.
    bool wait_peer_read(int timeout_ms = 5000) const;
    // No connection of a peer to our port is open any more at the peer's
    // end (a reset or close of ours has reached it).
    bool wait_peer_gone(int timeout_ms = 5000) const;
    // Requests that the script leaves unanswered get the answer `answer` makes
    // of them (before the default action); for callers on several threads.
    void answer_with(std::function<Action(const std::string &request)> answer);
    // Sends bytes on every open connection, unasked (a stray frame); returns
    // once the service's thread has sent them. A test that needs them
    // waiting at the peer before its next call sends them as a second part
    // of a reply and uses wait_answered.
    void push(const std::string &bytes);
    // Closes every open connection gracefully (a service restart or stop).
    void close_all();
    // Waits until n requests have had their whole action carried out.
    bool wait_answered(size_t n, int timeout_ms = 5000) const;

private:
    // Socket handles, kept whole (64 bits on x64) without winsock.h here.
    static constexpr uintptr_t NO_SOCKET = ~(uintptr_t)0;
    struct Peer {
        uintptr_t sock;
        int index;
    };
    void run();
    bool carry_out_requests();
    void accept_waiting();
    void serve(Peer &peer);
    Action next_action(const std::string &request);
    void pass_gate();
    void wait_before_write(const Action &a);

    int port_;
    uintptr_t listener_ = NO_SOCKET;
    SocketWatch watch_;  // the service's sockets, and the test's requests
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
    int previous_request_connection_ = -1;
    int releases_ = 0;  // releases not yet used at the gate
    int held_ = 0;      // times the service reached the gate
};
