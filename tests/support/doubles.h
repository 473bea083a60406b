// Doubles for entries of the platform table, shared by the unit tests, the
// fuzz targets and the bench. Each use_* function puts its double into
// `platform` over the entry there now, which the double calls through to
// where it passes a call on; a platform_saved around the test puts the table
// back. The doubles keep their counts and plans in plain globals: the tests
// that use them run one process per case.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/platform.h"

// ---- files: writes, closes and cuts that fail on plan
struct file_fault_plan {
    int write = -1;         // the write (0-based, from now) that hands half its bytes over and fails
    bool close = false;     // closes do close, then report failure as a full disk would
    bool truncate = false;  // cuts leave the file alone and fail
};
extern file_fault_plan file_faults;
void use_failing_files();

// ---- the directory watch: re-arms that fail, and the watches made counted
extern int watches_made, rewatches_refused;
void use_refused_rewatches();

// ---- Windows Sockets that do not start
extern int sockets_starts;
void use_failing_sockets_start();

// ---- WSAIoctl: a stand-in that records what is asked and answers as a
// system that takes the option (wsaioctl_answer_error 0) or one that refuses
// it with that error, which socket_last_error then gives once.
struct wsaioctl_ask {
    uintptr_t socket;
    unsigned long code;
    std::string in;
    bool connected;  // what wsaioctl_sees_connected said at the ask
};
extern std::vector<wsaioctl_ask> wsaioctl_asks;
extern int wsaioctl_finds;
extern int wsaioctl_answer_error;
extern bool (*wsaioctl_sees_connected)(uintptr_t socket);
void use_recording_wsaioctl();

// ---- the links' exchanges: sends that fail, and replies that fail or come,
// on plan. The check before a request (a wait of 0 ms) and whatever the
// plan does not cover go to the entries underneath; the connects are real.
struct exchange_plan {
    int failures_left = 0;  // the exchanges from now that fail
    // How a failing exchange ends: LINK_NET_ERROR or LINK_ERROR at its send,
    // LINK_TIMEOUT or 0 (the service closed) at its reply.
    int failure = -3;    // LINK_TIMEOUT
    std::string answer;  // the reply of an exchange that does not fail
    void (*on_send)() = nullptr;     // at every send, before the plan is looked at
    void (*on_failure)() = nullptr;  // at every failure
};
extern exchange_plan exchange_faults;
extern int exchanges;  // the sends made since use_failing_exchange
void use_failing_exchange();
