/*
 * Accepts connections on loopback, feeds their bytes to a printer model and sends the model's
 * answers back on the same connection. One thread does all socket work; the model and the counters
 * are shared with the test under a mutex, and each read or close wakes the calls that wait. Tests
 * connect to the port, print, wait for bytes or for closed connections, and then take copies of
 * what the model holds.
 */
#include <winsock2.h>

#include "virtual_printer.h"

#include <chrono>

#include "common/listen.h"
#include "rig/socket_watch.h"

// Port 0 asks for a free port and listen_loopback puts the chosen number in port; closing the
// socket leaves that number without a listener.
int closed_port()
{
    int port = 0;
    SOCKET s = listen_loopback(port);
    closesocket(s);
    return port;
}

VirtualPrinter::VirtualPrinter(int columns) : model_(columns)
{
    listener_ = (unsigned)listen_loopback(port_);
    thread_ = std::thread([this] { run(); });
}

VirtualPrinter::~VirtualPrinter()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    // The thread uses the listener until it sees stop_, so the socket is closed only after the
    // join.
    thread_.join();
    closesocket((SOCKET)listener_);
}

void VirtualPrinter::run()
{
    SocketWatch watch;
    watch.watch(listener_);
    std::vector<SOCKET> peers;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_)
                break;
        }
        watch.wait();
        SOCKET s = accept((SOCKET)listener_, nullptr, nullptr);
        if (s != INVALID_SOCKET) {
            watch.watch(s);
            peers.push_back(s);
            std::lock_guard<std::mutex> lock(mutex_);
            ++connections_;
        }
        // Goes backwards because erasing a peer moves the later ones down, and those have had
        // their turn. Each peer with news gets one read a round.
        for (size_t i = peers.size(); i-- > 0;) {
            if (!has_news(peers[i]))
                continue;
            char buffer[4096];
            int n = recv(peers[i], buffer, sizeof buffer, 0);
            std::unique_lock<std::mutex> lock(mutex_);
            if (n <= 0) {
                closesocket(peers[i]);
                peers.erase(peers.begin() + (long)i);
                // Counted only when recv reports the end, after the earlier bytes went into the
                // model, so wait_closed also means that the job has been taken whole.
                ++closed_;
                changed_.notify_all();
                continue;
            }
            std::string answers = model_.take(std::string(buffer, (size_t)n));
            changed_.notify_all();
            // Sending may take time, and the test's calls need not wait for it.
            lock.unlock();
            send_all(peers[i], answers);
        }
    }
    for (SOCKET p : peers)
        closesocket(p);
}

// The lock keeps the state from changing while the thread is inside take(), working out an answer.
void VirtualPrinter::set_state(PrinterState state)
{
    std::lock_guard<std::mutex> lock(mutex_);
    model_.set_state(state);
}

bool VirtualPrinter::wait_closed(int n, int timeout_ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return closed_ >= n; });
}

bool VirtualPrinter::wait_received(size_t n, int timeout_ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return model_.received().size() >= n; });
}

int VirtualPrinter::connections()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
}

// The result is built before the lock is released, so the caller holds a copy that the thread no
// longer changes.
#define SNAPSHOT(type, name, expr)                  \
    type VirtualPrinter::name()                     \
    {                                               \
        std::lock_guard<std::mutex> lock(mutex_);   \
        return expr;                                \
    }
SNAPSHOT(std::string, received, model_.received())
SNAPSHOT(std::string, paper_text, model_.paper_text())
SNAPSHOT(std::vector<PaperRow>, rows, model_.rows())
SNAPSHOT(std::vector<std::string>, commands, model_.commands())
SNAPSHOT(std::vector<std::string>, cuts, model_.cuts())
SNAPSHOT(std::vector<std::string>, pulses, model_.pulses())
