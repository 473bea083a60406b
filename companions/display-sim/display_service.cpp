#include "display_service.h"

std::string display_command_name(const std::string &command)
{
    return command.substr(4, command.find(' ', 4) - 4);
}

void receive_display_commands(DisplayService &service, DisplayClient &c)
{
    char chunk[1024];
    int n = recv(c.sock, chunk, sizeof chunk, 0);
    if (n <= 0) {
        closesocket(c.sock);
        c.sock = INVALID_SOCKET;
        return;
    }
    c.pending.append(chunk, n);
    for (;;) {
        int length = command_length(c.pending.data(), (int)c.pending.size());
        if (length < 0) {
            // No way to find the next command in a stream without
            // terminators: drop what came and start again with the next send.
            if (service.on_garbage)
                service.on_garbage(c.pending);
            c.pending.clear();
        }
        if (length <= 0 || (int)c.pending.size() < length)
            return;
        std::string command = c.pending.substr(0, length);
        c.pending.erase(0, length);
        std::string error;
        bool ok = apply_display_command(service.screen, command.data(), length, error);
        if (service.on_command)
            service.on_command(command, ok, error);
    }
}
