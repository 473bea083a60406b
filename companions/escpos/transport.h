// The printer's transports: a raw TCP port, a serial port, a Windows
// printer queue taking raw bytes, or a file. Every wait is bounded by the
// station's timeout, so an unreachable or silent printer fails in seconds.
#pragma once

#include <functional>
#include <string>

#include "station.h"

struct PrinterLink {
    OutputKind kind = OutputKind::Preview;
    unsigned long long socket = ~0ull;  // tcp
    void *handle = nullptr;             // com, spooler (printer handle), file
    int timeout_ms = 3000;
    int read_ms = -1;  // com: the read time-out the port is set to
};

// Opens the configured output; false with the reason ("tcp:host:9100:
// connection refused").
bool printer_open(const StationConfig &config, PrinterLink &link, std::string &error);
// Sends every byte within timeout_ms in all, or says why not: a printer
// that has not taken the whole job by then has stalled, however little it
// takes at a time.
bool printer_send(PrinterLink &link, const std::string &bytes, std::string &error);

// The sending loop of printer_send, apart from the transport and the clock:
// send_some waits at most wait_ms for the printer to take some of size
// bytes and returns how many it took (0: none in that time; -1: failed,
// with error set); now_ms is a millisecond clock. The whole of bytes must
// be taken within timeout_ms.
using SendSome =
    std::function<long(const char *data, size_t size, int wait_ms, std::string &error)>;
bool send_within(const std::string &bytes, int timeout_ms, const SendSome &send_some,
                 const std::function<unsigned long()> &now_ms, std::string &error);
// Sends a real-time status query and reads its one-byte answer; -1 when none
// came within timeout_ms.
int printer_query(PrinterLink &link, const std::string &query, std::string &error);
// Receives what has come in, at most size bytes, waiting at most ms for the
// first: the byte count, 0 when nothing came, -1 when the link failed.
int printer_receive(PrinterLink &link, char *buffer, int size, int ms, std::string &error);
// Throws away whatever the device sent that nobody has read yet.
void printer_discard_input(PrinterLink &link);
void printer_close(PrinterLink &link);
