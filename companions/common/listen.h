// The listening socket of a simulated service.
#pragma once

#include <winsock2.h>

// A socket listening on 127.0.0.1:port, or INVALID_SOCKET.
SOCKET listen_on(int port);
