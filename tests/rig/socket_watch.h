// How the rig's service threads and tests wait on their sockets: with
// socket events, not select(). Until the thread whose select() ended takes
// up its result, Wine's server polls every socket of that select() that has
// bytes waiting, without pause; on a busy machine the selecting thread waits
// long for a CPU, and the polling costs more CPU than the tests do.
#pragma once

#include <stdint.h>

#include <string>

// What one service thread waits on: news of the sockets it watches (bytes,
// a connection to accept, a close or reset), or a wake-up from another
// thread.
class SocketWatch {
public:
    SocketWatch();
    ~SocketWatch();
    SocketWatch(const SocketWatch &) = delete;
    SocketWatch &operator=(const SocketWatch &) = delete;

    // From now on s's news wakes the watch, and s no longer blocks.
    void watch(uintptr_t s);
    // Returns once a watched socket has news, wake() was called, or ROUND_MS
    // passed. The caller then asks has_news() of each socket it wants to
    // serve, and accept() of its listener. The bound: under Wine the news of
    // bytes that come while the thread receives from the same socket is now
    // and then not told, and the next round finds them all the same.
    void wait();
    static const int ROUND_MS = 20;
    void wake();

private:
    void *sockets_;  // set on any news of a watched socket
    void *woken_;
};

// s, which does not block, has bytes to read, or its peer closed or reset it:
// its next recv() does not fail for want of bytes.
bool has_news(uintptr_t s);

// Writes all of bytes to s, which does not block, as the peer's buffers
// make room; stops at the first error.
void send_all(uintptr_t s, const std::string &bytes);

// True once s has bytes to read or its peer closed or reset it, false when
// wait_ms pass first; s is left blocking. For a test's own socket.
bool wait_readable(uintptr_t s, int wait_ms);
