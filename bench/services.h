// In-process stand-ins for the scale service (127.0.0.1:3002) and the
// display service (127.0.0.1:3005). One thread accepts; each connection gets
// a thread of its own that answers as soon as a request is in.
#pragma once

#include <stddef.h>

struct Service;

// Scale: answers 0x95 with READ_REPLY and 0x93 with TARE_REPLY (frames.h);
// any other request is counted as unexpected and left unanswered.
Service *start_scale_service();
// Display: reads everything and counts the bytes of each connection.
Service *start_display_service();

// The same stand-in for the scale service on another port (0: a free one).
Service *start_scale_stand_in(int port);
// A virtual SMA scale on a free port: answers <LF>W<CR> with SMA_WEIGHT_REPLY.
Service *start_sma_scale();
int service_port(const Service *service);
// Closes the listener, freeing its port; a connection already made is closed
// at its next request, so that the library connects again, to whoever took
// the port (the DLL stays loaded and keeps its links).
void stop_listening(Service *service);

// While set, every new connection is closed as soon as it is accepted (the
// load pair opens hundreds and uses none).
void set_accept_only(Service *service, bool on);

long accepted(const Service *service);
// Connections are numbered from 0 in order of accept; only the first few
// keep their counts.
enum { TRACKED_CONNECTIONS = 8 };
long long bytes_received(const Service *service, int connection);
long unexpected_requests(const Service *service);
// The first bytes received on a connection (up to `size`), for checking
// what the library sent.
size_t first_bytes(const Service *service, int connection, char *out, size_t size);

// Waits until `accepted` reaches n; false after timeout_ms.
bool wait_accepted(const Service *service, long n, int timeout_ms = 5000);
bool wait_bytes(const Service *service, int connection, long long n, int timeout_ms = 5000);

// Winsock for the bench program's own sockets; true when started.
bool start_bench_winsock();
