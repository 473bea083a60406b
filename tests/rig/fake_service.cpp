/*
 * Plays the remote end of a TCP connection for tests. One thread accepts connections on a loopback
 * port, records what arrives and answers each received chunk with the next scripted action, while
 * the test's thread queues actions, reads the records and waits for progress. mutex_ guards the
 * records and flags they share, changed_ announces changes to them, and watch_ wakes the service
 * thread from its wait for sockets. The sockets in peers_ belong to the service thread, so a test
 * that wants them reset, closed or written to sets a flag and blocks until that thread has done
 * it.
 */
#include "rig/fake_service.h"

#include <winsock2.h>
#include <windows.h>

#include <stdio.h>

#include <chrono>
#include <stdexcept>

#include "common/listen.h"

Action reply(const std::string &bytes) { return {Action::Reply, {bytes}, 0}; }
Action reply_split(const std::string &first, const std::string &second, int pause_ms)
{
    return {Action::Reply, {first, second}, pause_ms};
}
Action reply_after(int delay_ms, const std::string &bytes)
{
    // The pause falls between parts, so an empty first part turns it into a delay before the real
    // reply.
    return {Action::Reply, {std::string(), bytes}, delay_ms};  // an empty write sends nothing
}
Action reply_then_close(const std::string &bytes)
{
    Action a = reply(bytes);
    a.then_close = true;
    return a;
}
// The late bytes go to the connection that made the previous request, before this action answers
// the current one; see serve().
Action after_late(const std::string &late, Action action)
{
    action.late = late;
    return action;
}
Action silent() { return {Action::Silent, {}, 0}; }
Action close_connection() { return {Action::Close, {}, 0}; }
Action reset_connection() { return {Action::Reset, {}, 0}; }

// A held action waits at the gate before anything of it is sent, late bytes included.
Action held(Action action)
{
    action.held = true;
    return action;
}

Action reply_split_held(const std::string &first, const std::string &second)
{
    // Here the first part goes out at once and the gate stands before the second.
    return {Action::Reply, {first, second}, 0, Action::Gate};
}

Action reply_each_read(std::initializer_list<std::string> parts)
{
    return {Action::Reply, parts, 0, Action::PeerRead};
}

// The connections to `port` in the system's TCP table (the Linux one, which
// Wine's sockets are made of), seen from the peer's end: whether each is
// still established and how many received bytes it has not read yet.
struct peer_end {
    bool established;
    unsigned long unread;
};

// Rows are picked by their remote port. The service's port is remote only from the client's side,
// so the service's own ends and its listener are left out.
static std::vector<peer_end> peer_ends(int port)
{
    std::vector<peer_end> ends;
    FILE *f = fopen("Z:\\proc\\net\\tcp", "r");
    if (!f)
        throw std::runtime_error("the TCP table Z:\\proc\\net\\tcp cannot be read");
    char line[512];
    while (fgets(line, sizeof line, f)) {
        unsigned local_ip, local_port, remote_ip, remote_port, state;
        unsigned long tx, rx;
        // The seven stored values are hexadecimal except for the skipped row number, which does
        // not count. The table's heading does not match and is passed over.
        if (sscanf(line, " %*u: %x:%x %x:%x %x %lx:%lx", &local_ip, &local_port, &remote_ip,
                   &remote_port, &state, &tx, &rx) == 7 &&
            remote_port == (unsigned)port)
            ends.push_back({state == 1, rx});  // 1: TCP_ESTABLISHED
    }
    fclose(f);
    return ends;
}

// Polls the TCP table until `done` holds for every peer end of `port`.
template <typename Done> static bool wait_peer_ends(int port, int timeout_ms, Done done)
{
    DWORD start = GetTickCount();
    for (;;) {
        // With no matching row this stays true, so a connection that has vanished from the table
        // counts as done.
        bool all = true;
        for (const peer_end &e : peer_ends(port))
            all = all && done(e);
        if (all)
            return true;
        // Tested after a look at the table, so even a timeout of 0 gets one look.
        if ((int)(GetTickCount() - start) > timeout_ms)
            return false;
        Sleep(1);
    }
}

static void abort_socket(SOCKET s)
{
    // Linger switched on with a time of 0 makes closesocket drop unsent data and reset the
    // connection instead of ending it in order.
    struct linger lg = {1, 0};
    setsockopt(s, SOL_SOCKET, SO_LINGER, (const char *)&lg, sizeof lg);
    closesocket(s);
}

FakeService::FakeService(int port) : port_(port), default_(silent())
{
    SOCKET s = listen_loopback(port, 16);
    if (s == INVALID_SOCKET)
        throw std::runtime_error("fake service cannot listen on port " + std::to_string(port));
    listener_ = (uintptr_t)s;
    watch_.watch(listener_);
    // Started last, because run() uses the listener and the watch at once.
    thread_ = std::thread([this] { run(); });
}

// The order matters: stop_ is set and both kinds of wait are woken, then the thread is joined, and
// only then are the sockets closed. After the join nobody else touches peers_, so no lock is
// needed.
FakeService::~FakeService()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        changed_.notify_all();  // a service held at the gate stops too
    }
    watch_.wake();
    thread_.join();
    for (Peer &p : peers_)
        closesocket((SOCKET)p.sock);
    closesocket((SOCKET)listener_);
}

void FakeService::script(std::initializer_list<Action> actions)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Appended behind actions not yet used, so several calls build up one script.
    script_.insert(script_.end(), actions.begin(), actions.end());
}

void FakeService::set_default(const Action &action)
{
    std::lock_guard<std::mutex> lock(mutex_);
    default_ = action;
}

int FakeService::connections() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return (int)by_connection_.size();
}

int FakeService::closed_by_peer() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_by_peer_;
}

std::string FakeService::received(int connection) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Connections are numbered from 0 in the order they were accepted, and their bytes stay
    // readable after they close. A number not reached yet gives an empty string.
    return connection < (int)by_connection_.size() ? by_connection_[connection] : std::string();
}

std::vector<std::string> FakeService::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::string FakeService::all_received() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::string all;
    for (const std::string &r : requests_)
        all += r;
    return all;
}

// Hands out each request once. With taken_ at 2 and 5 requests recorded it returns the last three
// and moves taken_ to 5. If one is expected it waits for the first new one and returns an empty
// list if none comes in time; if none is expected it allows 100 ms for an unwanted one to show up.
std::vector<std::string> FakeService::new_requests(bool expect_none)
{
    if (expect_none)
        Sleep(100);
    else
        wait_requests(taken_ + 1);
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> fresh(requests_.begin() + taken_, requests_.end());
    taken_ = requests_.size();
    return fresh;
}

std::string FakeService::new_bytes(bool expect_none)
{
    std::string bytes;
    for (const std::string &r : new_requests(expect_none))
        bytes += r;
    return bytes;
}

bool FakeService::wait_connections(int n, int timeout_ms) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Returns at once if the count is already reached, and false if the time runs out first.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return (int)by_connection_.size() >= n; });
}

bool FakeService::wait_requests(size_t n, int timeout_ms) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return requests_.size() >= n; });
}

// The wait gives up the mutex, which the service thread needs to carry out the reset and clear the
// flag. There is no time limit: a service thread held at the gate has to be released before this
// can return.
void FakeService::reset_all()
{
    std::unique_lock<std::mutex> lock(mutex_);
    reset_requested_ = true;
    watch_.wake();
    changed_.wait(lock, [&] { return !reset_requested_; });
}

void FakeService::answer_with(std::function<Action(const std::string &)> answer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    answer_ = std::move(answer);
}

// Sent by the service's own thread, as its replies are.
void FakeService::push(const std::string &bytes)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Goes to the connections open when the service thread takes the request up, and push()
    // returns after the sends.
    push_ = bytes;
    push_requested_ = true;
    watch_.wake();
    changed_.wait(lock, [&] { return !push_requested_; });
}

void FakeService::close_all()
{
    std::unique_lock<std::mutex> lock(mutex_);
    close_requested_ = true;
    watch_.wake();
    changed_.wait(lock, [&] { return !close_requested_; });
}

bool FakeService::wait_answered(size_t n, int timeout_ms) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // answered_ is raised after an action has finished, whereas wait_requests() can return while
    // the answer is still held or being sent.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return answered_ >= n; });
}

void FakeService::release()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Releases are counted, so one given before the service reaches the gate is kept for it.
    ++releases_;
    changed_.notify_all();
}

bool FakeService::wait_held(int held, int timeout_ms) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // held_ counts arrivals at the gate and is not lowered on release: to wait for the second
    // hold, ask for 2 even if the first has been let go.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return held_ >= held; });
}

bool FakeService::wait_peer_read(int timeout_ms) const
{
    // A peer end that is no longer established counts as read, since its remaining bytes will not
    // be taken.
    return wait_peer_ends(port_, timeout_ms,
                          [](const peer_end &e) { return !e.established || e.unread == 0; });
}

bool FakeService::wait_peer_gone(int timeout_ms) const
{
    return wait_peer_ends(port_, timeout_ms, [](const peer_end &e) { return !e.established; });
}

// The service thread waits here until released, or until the service stops.
void FakeService::pass_gate()
{
    std::unique_lock<std::mutex> lock(mutex_);
    ++held_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return releases_ > 0 || stop_; });
    // A stop opens the gate without a release, and then there is none to use up.
    if (releases_ > 0)
        --releases_;
}

void FakeService::wait_before_write(const Action &a)
{
    switch (a.between) {
    case Action::Pause:
        Sleep(a.pause_ms);
        break;
    case Action::Gate:
        pass_gate();
        break;
    case Action::PeerRead:
        // The result is not looked at: if the peer has not read in time, the next part is sent all
        // the same.
        wait_peer_read();
        break;
    }
}

// The script comes first, then the answer_ function, then default_. answer_ is called with mutex_
// held, so it must not call methods of this service that lock it.
Action FakeService::next_action(const std::string &request)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (script_.empty())
        return answer_ ? answer_(request) : default_;
    Action a = script_.front();
    script_.pop_front();
    return a;
}

// The test's requests to the service thread; false once the service stops.
bool FakeService::carry_out_requests()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Stopping comes before the other requests, which are then not carried out.
    if (stop_)
        return false;
    if (reset_requested_) {
        for (Peer &p : peers_)
            abort_socket((SOCKET)p.sock);
        // The entries go along with their sockets, or run() would go on asking closed sockets for
        // news.
        peers_.clear();
        reset_requested_ = false;
        changed_.notify_all();
    }
    if (push_requested_) {
        for (const Peer &p : peers_)
            send_all(p.sock, push_);
        push_requested_ = false;
        changed_.notify_all();
    }
    if (close_requested_) {
        for (Peer &p : peers_)
            closesocket((SOCKET)p.sock);
        peers_.clear();
        close_requested_ = false;
        changed_.notify_all();
    }
    return true;
}

void FakeService::accept_waiting()
{
    // One wake may stand for several connections, so it accepts until accept() fails. This relies
    // on a listener that does not block.
    for (;;) {
        SOCKET c = accept((SOCKET)listener_, nullptr, nullptr);
        if (c == INVALID_SOCKET)
            return;
        watch_.watch(c);
        // Every write goes out at once. Without this, a part written
        // while the peer has not yet acknowledged the one before (it
        // delays its acknowledgement by up to 40 ms) waits for that
        // acknowledgement, and may reach the peer after its next request.
        BOOL on = TRUE;
        setsockopt(c, IPPROTO_TCP, TCP_NODELAY, (const char *)&on, sizeof on);
        std::lock_guard<std::mutex> lock(mutex_);
        // The index is taken before the entry is added, so it names the entry that the next line
        // appends: 0 for the first connection.
        peers_.push_back({(uintptr_t)c, (int)by_connection_.size()});
        by_connection_.emplace_back();
        changed_.notify_all();
    }
}

// One recv is one request, whatever the sender meant as a message. If 5000 bytes are waiting, this
// takes 4096, and the other 904 become a second request that uses up a further action.
void FakeService::serve(Peer &peer)
{
    char buf[4096];
    int n = recv((SOCKET)peer.sock, buf, sizeof buf, 0);
    // An orderly end (0) and an error (below 0) are both counted as closed by the peer. The entry
    // is only marked here, because run() is still walking through peers_.
    if (n <= 0) {
        closesocket((SOCKET)peer.sock);
        peer.sock = NO_SOCKET;
        std::lock_guard<std::mutex> lock(mutex_);
        ++closed_by_peer_;
        changed_.notify_all();
        return;
    }
    {
        // Recorded before the action is chosen or held, so a test can see the request while its
        // answer waits at the gate.
        std::lock_guard<std::mutex> lock(mutex_);
        by_connection_[peer.index].append(buf, n);
        requests_.emplace_back(buf, n);
    }
    changed_.notify_all();

    Action a = next_action(std::string(buf, n));
    if (a.held)
        pass_gate();
    // previous_request_connection_ still names the earlier request here; it is updated after the
    // loop. If that connection has closed, the late bytes are dropped.
    if (!a.late.empty())
        for (const Peer &p : peers_)
            if (p.index == previous_request_connection_ && p.sock != NO_SOCKET)
                send_all(p.sock, a.late);
    previous_request_connection_ = peer.index;
    switch (a.kind) {
    case Action::Reply:
        for (size_t i = 0; i < a.parts.size(); ++i) {
            // No wait before the first part, so a reply of one part ignores the between setting.
            if (i > 0)
                wait_before_write(a);
            send_all(peer.sock, a.parts[i]);
        }
        if (a.then_close) {
            closesocket((SOCKET)peer.sock);
            peer.sock = NO_SOCKET;
        }
        break;
    // The connection stays open without an answer, and the request still counts as answered below.
    case Action::Silent:
        break;
    case Action::Close:
        closesocket((SOCKET)peer.sock);
        peer.sock = NO_SOCKET;
        break;
    case Action::Reset:
        abort_socket((SOCKET)peer.sock);
        peer.sock = NO_SOCKET;
        break;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ++answered_;
    changed_.notify_all();
}

void FakeService::run()
{
    for (;;) {
        if (!carry_out_requests())
            return;
        watch_.wait();
        // Accepting comes before serving, so a new connection whose first bytes are already there
        // can be served in the same round.
        accept_waiting();
        for (Peer &p : peers_)
            if (p.sock != NO_SOCKET && has_news(p.sock))
                serve(p);
        std::lock_guard<std::mutex> lock(mutex_);
        // Entries marked by serve() are removed after the walk, from the back, so that an erase
        // does not shift entries still to be checked.
        for (size_t i = peers_.size(); i-- > 0;)
            if (peers_[i].sock == NO_SOCKET)
                peers_.erase(peers_.begin() + i);
    }
}
