// The display service on its sockets: whole commands cut from a client's
// byte stream and applied to the screen. display-sim and the station panel
// both serve the display through this.
#pragma once

#include <winsock2.h>

#include <functional>
#include <string>

#include "display_model.h"

struct DisplayClient {
    SOCKET sock;
    std::string pending;
};

struct DisplayService {
    Screen screen;
    // After each whole command: applied (ok) or left out with the reason.
    std::function<void(const std::string &command, bool ok, const std::string &error)> on_command;
    // Bytes dropped because they began no command.
    std::function<void(const std::string &bytes)> on_garbage;
};

// The command's name: "showproduct", ... (the word after "CMD ").
std::string display_command_name(const std::string &command);

// Receives what the client sent and applies every whole command in it;
// closes the client (sock INVALID_SOCKET) when it went away.
void receive_display_commands(DisplayService &service, DisplayClient &client);
