// A TCP connect that waits a bounded time, for the programs that reach a
// printer, a display or a scale over the network, and for the tests.
#pragma once

#include <winsock2.h>

// Waits at most ms for s to be readable (or writable, for_write) or to have
// failed: select()'s answer, above 0 when one of them is so, 0 on a
// time-out, SOCKET_ERROR when the wait itself failed. *failed, when given,
// says whether the system reported s failed (a refused connect).
int wait_socket(SOCKET s, bool for_write, int ms, bool *failed = nullptr);

// Connects s to addr, waiting at most wait_ms for the answer. 0 when the
// connection is made, else why not: the system's refusal or error, or
// WSAETIMEDOUT when no answer came in time. A connect that finished within
// the wait is judged by the socket's own error, as a system may report a
// failed one as writable or only in the exception set. s is left
// non-blocking.
int connect_within(SOCKET s, const sockaddr *addr, int addr_size, int wait_ms);

// 127.0.0.1:port.
sockaddr_in loopback_address(int port);

// A client of a service on this machine: a socket connected to
// 127.0.0.1:port within wait_ms and blocking again, or INVALID_SOCKET.
SOCKET connect_loopback(int port, int wait_ms = 5000);
