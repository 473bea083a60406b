/*
 * Simulates the scale: one thread polls the sockets, cuts the received bytes into commands, works
 * out each answer from load, zero, tare and motion, and sends it. Setters and getters may be
 * called from other threads and share that state under one mutex, while the socket list belongs to
 * the polling thread alone. Pulling or restoring the plug is therefore a request left for that
 * thread, which carries it out and wakes the caller through the condition variable.
 */
#include <winsock2.h>

#include "virtual_scale.h"

#include "common/listen.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>

const char VIRTUAL_SCALE_GARBAGE[] = "\x7f#@!%&\r\n";

namespace {

const double CAPACITY = 15.0, DIVISION = 0.005, FINE = 0.001, ZERO_RANGE = 0.3;

// Rounds to the nearest multiple of step. A small negative value, such as -0.001 in steps of
// 0.005, rounds to -0.0 and would print as "-0.000"; the last line turns it into plain zero.
double rounded(double value, double step)
{
    double r = round(value / step) * step;
    return r == 0 ? 0.0 : r;
}

std::string format(const char *f, double value)
{
    char text[48];
    snprintf(text, sizeof text, f, value);
    return text;
}

}  // namespace

VirtualScale::VirtualScale(ScaleDialect dialect, int port) : dialect_(dialect), port_(port)
{
    listener_ = (unsigned)listen_loopback(port_);
    // Started in the body, once all members exist: mutex_ and others are declared after thread_,
    // so a start from the initialiser list could use them too early.
    thread_ = std::thread([this] { run(); });
}

VirtualScale::~VirtualScale()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    thread_.join();
}

// One thread serves the listener and every connection, so that pulling the
// plug closes them all between two waits.
void VirtualScale::run()
{
    std::vector<SOCKET> peers;
    // pending[i] holds the unfinished command bytes of peers[i], so both lists must grow and
    // shrink together.
    std::vector<std::string> pending;
    auto close_peers = [&] {
        for (SOCKET p : peers)
            closesocket(p);
        peers.clear();
        pending.clear();
    };
    for (;;) {
        SOCKET listener = (SOCKET)listener_;
        bool unplugged;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_) {
                close_peers();
                closesocket(listener);
                return;
            }
            // The connections are closed before the request is reset, so unplug() returns with
            // them already gone.
            if (plug_request_ == Unplug)
                close_peers();
            if (plug_request_ != None) {
                unplugged_ = plug_request_ == Unplug;
                plug_request_ = None;
                changed_.notify_all();
            }
            unplugged = unplugged_;
        }
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(listener, &readable);
        for (SOCKET p : peers)
            FD_SET(p, &readable);
        // 20 ms, the longest an idle pass waits before it looks at stop_ and the plug request
        // again.
        timeval wait = {0, 20000};
        if (select(0, &readable, nullptr, nullptr, &wait) <= 0)
            continue;
        if (FD_ISSET(listener, &readable)) {
            SOCKET s = accept(listener, nullptr, nullptr);
            if (s != INVALID_SOCKET && unplugged) {
                closesocket(s);  // nothing behind the port: every connection ends at once
            } else if (s != INVALID_SOCKET) {
                BOOL yes = TRUE;
                setsockopt(s, IPPROTO_TCP, TCP_NODELAY, (const char *)&yes, sizeof yes);
                peers.push_back(s);
                pending.emplace_back();
                std::lock_guard<std::mutex> lock(mutex_);
                ++connections_;
                changed_.notify_all();
            }
        }
        // Backwards, so that an erase moves no entry still to be visited.
        for (size_t i = peers.size(); i-- > 0;)
            if (FD_ISSET(peers[i], &readable) && !serve(peers[i], pending[i])) {
                closesocket(peers[i]);
                peers.erase(peers.begin() + i);
                pending.erase(pending.begin() + i);
            }
    }
}

// Commands end at CR (SMA: LF c CR) or CR LF (SICS). False when the
// connection has ended.
bool VirtualScale::serve(unsigned long long sock, std::string &pending)
{
    SOCKET s = (SOCKET)sock;
    char chunk[256];
    int n = recv(s, chunk, sizeof chunk, 0);
    if (n <= 0)
        return false;
    pending.append(chunk, (size_t)n);
    size_t cr;
    while ((cr = pending.find('\r')) != std::string::npos) {
        std::string command = pending.substr(0, cr);
        pending.erase(0, cr + 1);
        if (!pending.empty() && pending[0] == '\n' && dialect_ == ScaleDialect::Sics)
            pending.erase(0, 1);
        // Drops the LF that opens an SMA command, and a SICS LF that came in a later chunk than
        // its CR: "\nW" becomes "W".
        size_t lf = command.rfind('\n');
        if (lf != std::string::npos)
            command = command.substr(lf + 1);
        int delay;
        std::string reply;
        std::function<void(const std::string &, const std::string &)> told;
        {
            // The command is recorded first because answer() counts repeats in commands_. When
            // silent or sending garbage, answer() is not run, so a T then sets no tare. The
            // callback is copied and called after the lock is released, since it may call setters
            // that take the same mutex.
            std::lock_guard<std::mutex> lock(mutex_);
            commands_.push_back(command);
            changed_.notify_all();
            delay = delay_ms_;
            if (!silent_)
                reply = garbage_ ? std::string(VIRTUAL_SCALE_GARBAGE) : answer(command);
            told = on_command_;
        }
        if (told)
            told(command, reply);
        // Sleeps on the only thread, so other connections, plug requests and the destructor wait
        // too.
        if (delay > 0)
            Sleep((DWORD)delay);
        if (!reply.empty())
            send(s, reply.data(), (int)reply.size(), 0);
    }
    return true;
}

// The caller must hold mutex_. Each call uses up one motion request after noting the motion for
// this answer, so a count of 2 gives two moving answers; a negative count never runs out. The
// range is judged by the gross weight, whichever weight is shown.
std::string VirtualScale::weight_answer(bool fine, char gross_net)
{
    double gross = load_ - zero_;
    bool moving = motion_ != 0;
    if (motion_ > 0)
        --motion_;
    // The upper limit is 15 + 9 x 0.005 = 15.045 kg; the 1e-9 keeps a load right on either limit
    // from crossing it through binary rounding.
    bool over = gross > CAPACITY + 9 * DIVISION + 1e-9, under = gross < -ZERO_RANGE - 1e-9;
    double shown = gross_net == 'T' ? tare_ : gross_net == 'N' ? gross - tare_ : gross;
    shown = rounded(shown, fine ? FINE : DIVISION);
    if (dialect_ == ScaleDialect::Sics) {
        if (over || under)
            return over ? "S +\r\n" : "S -\r\n";
        return std::string("S ") + (moving ? "D" : "S") + format(" %10.3f kg\r\n", shown);
    }
    std::string reply = "\n";
    // The status must stay at index 1, after the LF, where answer() overwrites it. A load of 0.620
    // with a tare of 0.120 gives a blank status, 1N, two blanks and 0.500 right-aligned in ten
    // places.
    reply += over ? 'O' : under ? 'U' : fabs(gross) < FINE / 4 ? 'Z' : ' ';
    reply += '1';
    reply += fine ? (char)tolower(gross_net) : gross_net;
    reply += moving ? 'M' : ' ';
    reply += ' ';
    reply += over || under ? std::string(10, '-') : format("%10.3f", shown);
    return reply + "kg \r";
}

// Also carries out the command, which may change zero_, tare_ or motion_. It takes no lock itself;
// serve() holds mutex_ around it.
std::string VirtualScale::answer(const std::string &c)
{
    double gross = load_ - zero_;
    bool over = gross > CAPACITY + 9 * DIVISION + 1e-9;
    if (dialect_ == ScaleDialect::Sma) {
        char net = tare_ != 0 ? 'N' : 'G';
        // Goes through weight_answer, so even a refused Z or T counts down the motion. A status of
        // 0 keeps the one worked out there.
        auto with_status = [&](char status, char gn) {
            std::string r = weight_answer(false, gn);
            if (status != 0)
                r[1] = status;
            return r;
        };
        if (c == "W" || c == "H")
            return weight_answer(c == "H", net);
        if (c == "P")
            return motion_ ? "\n?\r" : weight_answer(false, net);
        if (c == "Z") {
            // Measured on load_, not on the weight above the current zero, so repeated zeroing
            // cannot creep: after zeroing at 0.2 kg, 0.4 kg is still refused.
            if (motion_ || fabs(load_) > ZERO_RANGE + 1e-9)
                return with_status('E', net);
            zero_ = load_;
            return with_status(0, net);
        }
        if (c == "T") {
            if (over)
                return with_status('O', net);
            if (motion_ || gross <= 0)
                return with_status('T', net);
            tare_ = rounded(gross, DIVISION);
            return with_status(0, 'N');
        }
        if (c.size() > 1 && c[0] == 'T') {
            char *end;
            double value = strtod(c.c_str() + 1, &end);
            if (*end != 0 || value < 0 || value > CAPACITY)
                return with_status('T', net);
            tare_ = rounded(value, DIVISION);
            return with_status(0, tare_ != 0 ? 'N' : 'G');
        }
        if (c == "M")
            return weight_answer(false, 'T');
        if (c == "C") {
            tare_ = 0;
            return with_status(0, 'G');
        }
        if (c == "A")
            return "\nSMA:2/1.0\r";
        if (c == "B") {
            // The about lines in turn, each B the next.
            static const char *const LINES[] = {"MFG:Virtual Scales", "MOD:VS-15", "REV:1.20",
                                                "SN_:0042", "END:"};
            // Counts the unbroken run of B at the end of commands_, the present one included, so
            // it must already be recorded. The first gives MFG, the fifth END: and the sixth '?';
            // a different command, from whichever connection, starts the lines afresh.
            size_t asked = 0;
            for (size_t i = commands_.size(); i-- > 0 && commands_[i] == "B";)
                ++asked;
            return asked <= 5 ? "\n" + std::string(LINES[asked - 1]) + "\r" : "\n?\r";
        }
        if (c == "I")
            return "\nSMA:2/1.0\r";
        if (c == "N") {
            static const char *const LINES[] = {"TYP:S", "CAP:kg_:15:5:3", "CMD:WHPZTMC", "END:"};
            size_t asked = 0;
            for (size_t i = commands_.size(); i-- > 0 && commands_[i] == "N";)
                ++asked;
            return asked <= 4 ? "\n" + std::string(LINES[asked - 1]) + "\r" : "\n?\r";
        }
        return "\n?\r";
    }
    if (c == "SI" || c == "S")
        return weight_answer(false, 'N');
    if (c == "Z") {
        if (motion_)
            return "Z I\r\n";
        if (fabs(load_) > ZERO_RANGE + 1e-9)
            return load_ > 0 ? "Z +\r\n" : "Z -\r\n";
        zero_ = load_;
        return "Z A\r\n";
    }
    if (c == "T") {
        if (motion_)
            return "T I\r\n";
        if (over)
            return "T +\r\n";
        if (gross <= 0)
            return "T -\r\n";
        tare_ = rounded(gross, DIVISION);
        return "T S" + format(" %10.3f kg\r\n", tare_);
    }
    if (c == "TA")
        return "TA A" + format(" %10.3f kg\r\n", tare_);
    if (c.compare(0, 3, "TA ") == 0) {
        char unit[8] = "";
        double value = 0;
        // Without both a number and the unit kg the answer is ES; a readable weight outside 0 to
        // 15 kg gets TA L instead.
        if (sscanf(c.c_str() + 3, "%lf %7s", &value, unit) != 2 || std::string(unit) != "kg")
            return "ES\r\n";
        if (value < 0 || value > CAPACITY)
            return "TA L\r\n";
        tare_ = rounded(value, DIVISION);
        return "TA A" + format(" %10.3f kg\r\n", tare_);
    }
    if (c == "TAC") {
        tare_ = 0;
        return "TAC A\r\n";
    }
    if (c == "I2")
        return "I2 A \"VS-15 15.000 kg\"\r\n";
    if (c == "I3")
        return "I3 A \"1.20\"\r\n";
    if (c == "I4" || c == "@")
        return "I4 A \"0042\"\r\n";
    return "ES\r\n";
}

void VirtualScale::set_load(double kg)
{
    std::lock_guard<std::mutex> lock(mutex_);
    load_ = kg;
}

void VirtualScale::set_motion(int weight_requests)
{
    std::lock_guard<std::mutex> lock(mutex_);
    motion_ = weight_requests;
}

void VirtualScale::set_tare(double kg)
{
    std::lock_guard<std::mutex> lock(mutex_);
    tare_ = kg;
}

void VirtualScale::set_silent(bool silent)
{
    std::lock_guard<std::mutex> lock(mutex_);
    silent_ = silent;
}

void VirtualScale::set_garbage(bool garbage)
{
    std::lock_guard<std::mutex> lock(mutex_);
    garbage_ = garbage;
}

void VirtualScale::set_delay(int ms)
{
    std::lock_guard<std::mutex> lock(mutex_);
    delay_ms_ = ms;
}

// Waits until run() has handled the request, so a call from the command callback, which runs on
// that same thread, would never return.
void VirtualScale::unplug()
{
    std::unique_lock<std::mutex> lock(mutex_);
    plug_request_ = Unplug;
    changed_.wait(lock, [&] { return plug_request_ == None; });
}

void VirtualScale::plug()
{
    std::unique_lock<std::mutex> lock(mutex_);
    plug_request_ = Plug;
    changed_.wait(lock, [&] { return plug_request_ == None; });
}

double VirtualScale::tare()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return tare_;
}

double VirtualScale::zero_offset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return zero_;
}

std::vector<std::string> VirtualScale::commands()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

void VirtualScale::clear_commands()
{
    std::lock_guard<std::mutex> lock(mutex_);
    commands_.clear();
}

// Holds from the next command. A call already under way uses the copy serve() took, so what the
// old function refers to must outlive that call.
void VirtualScale::set_on_command(
    std::function<void(const std::string &, const std::string &)> f)
{
    std::lock_guard<std::mutex> lock(mutex_);
    on_command_ = std::move(f);
}

int VirtualScale::connections()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
}

// The count covers connections accepted while plugged in, and closing one does not lower it: to
// wait for a reconnection, ask for one more than connections() gave before. Returns false on
// timeout.
bool VirtualScale::wait_connections(int n, int timeout_ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return connections_ >= n; });
}
