/*
 * Listens on loopback and feeds what arrives to a display model, so that tests can check the
 * resulting screen. One thread owns the peer sockets and does all socket work in rounds: copy the
 * flags, accept, then read at most one buffer. The model, the flags and the counters are shared
 * with the test's thread under one mutex, and a condition variable wakes the waiting calls after
 * each change. The thread runs only if the port could be opened, and the destructor joins it
 * before closing the listener.
 */
#include <winsock2.h>

#include "virtual_pole.h"

#include <chrono>

#include "common/listen.h"
#include "rig/socket_watch.h"

namespace {

// Linger switched on with a time of zero makes closesocket abort the connection: the peer sees a
// reset instead of an orderly end.
void reset(SOCKET s)
{
    linger abort = {1, 0};
    setsockopt(s, SOL_SOCKET, SO_LINGER, (const char *)&abort, sizeof abort);
    closesocket(s);
}

std::vector<std::string> without_trailing_spaces(std::vector<std::string> rows)
{
    // For a row of spaces only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
    // row is erased.
    for (std::string &row : rows)
        row.erase(row.find_last_not_of(' ') + 1);
    return rows;
}

}  // namespace

VirtualPole::VirtualPole(bool led8, int columns, int rows, int port)
    : model_(led8, columns, rows), port_(port)
{
    SOCKET s = listen_loopback(port_);
    // listener_ keeps ~0u and no thread starts; listening() reports this, and the destructor
    // relies on it to skip the join.
    if (s == INVALID_SOCKET)
        return;
    listener_ = (unsigned)s;
    thread_ = std::thread([this] { run(); });
}

VirtualPole::~VirtualPole()
{
    if (!listening())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    // The thread still uses the listener until it has seen stop_, so the join comes before the
    // close.
    thread_.join();
    closesocket((SOCKET)listener_);
}

void VirtualPole::run()
{
    SocketWatch watch;
    watch.watch(listener_);
    std::vector<SOCKET> peers;  // in the order they connected
    for (;;) {
        // Copies taken under the lock, so that it is not held during the socket calls below.
        bool stalled, unplugged;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_)
                break;
            stalled = stalled_;
            unplugged = unplugged_;
            ++rounds_;
            changed_.notify_all();
        }
        if (unplugged) {
            for (SOCKET p : peers)
                reset(p);
            peers.clear();
        }
        watch.wait();
        SOCKET s = accept((SOCKET)listener_, nullptr, nullptr);
        // A client that arrives while unplugged is reset at once and does not count in
        // connections_.
        if (s != INVALID_SOCKET && unplugged) {
            reset(s);
        } else if (s != INVALID_SOCKET) {
            watch.watch(s);
            // A small window, so that a stalled display soon takes nothing.
            int size = 1024;
            setsockopt(s, SOL_SOCKET, SO_RCVBUF, (const char *)&size, sizeof size);
            peers.push_back(s);
            std::lock_guard<std::mutex> lock(mutex_);
            ++connections_;
        }
        // An earlier connection is read to its end before a later one, as a
        // serial line behind a converter would carry them.
        for (size_t i = 0; i < peers.size() && !stalled; ++i) {
            if (!has_news(peers[i]))
                continue;
            char buffer[4096];
            int n = recv(peers[i], buffer, sizeof buffer, 0);
            // Zero is the peer's orderly end and a negative value an error such as a reset; both
            // drop the connection.
            if (n <= 0) {
                closesocket(peers[i]);
                peers.erase(peers.begin() + (long)i);
                break;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            model_.take(std::string(buffer, (size_t)n));
            changed_.notify_all();
            // One buffer a round, then the search starts again at the oldest peer.
            break;
        }
    }
    for (SOCKET p : peers)
        closesocket(p);
}

void VirtualPole::set_unplugged(bool unplugged)
{
    std::unique_lock<std::mutex> lock(mutex_);
    unplugged_ = unplugged;
    // Done once the thread has begun a round with it.
    unsigned long long seen = rounds_;
    // The first new round picks up the flag, and the start of the second proves that the first has
    // reset its peers: with seen at 7, round 8 does the work and 9 confirms it. There is no time
    // limit, so the thread must be running.
    changed_.wait(lock, [&] { return rounds_ >= seen + 2; });
}

// Does not wait: a round that has already copied the old flag may still read one more buffer.
void VirtualPole::set_stalled(bool stalled)
{
    std::lock_guard<std::mutex> lock(mutex_);
    stalled_ = stalled;
}

// Give rows without trailing spaces, or they can never match. A screen that already matches
// returns at once.
bool VirtualPole::wait_screen(const std::vector<std::string> &rows, int timeout_ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
        return without_trailing_spaces(model_.screen()) == rows;
    });
}

bool VirtualPole::wait_received(size_t n, int timeout_ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return model_.received().size() >= n; });
}

std::vector<std::string> VirtualPole::screen()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return without_trailing_spaces(model_.screen());
}

std::string VirtualPole::received()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return model_.received();
}

std::vector<std::string> VirtualPole::faults()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return model_.faults();
}

int VirtualPole::connections()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
}
