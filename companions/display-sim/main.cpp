// display-sim: a customer display service on 127.0.0.1:3005. Each command
// received is parsed by its fixed fields, and the screen is drawn again on
// standard output and, with --screen, into a UTF-8 file.
#include <winsock2.h>
#include <windows.h>

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "common/listen.h"
#include "common/usage.h"
#include "display_service.h"

namespace {

const char USAGE[] =
    "usage: display-sim [--screen FILE] [--port N] [--quiet] [--help]\n"
    "\n"
    "A customer display service on 127.0.0.1:3005 (or --port). It takes the\n"
    "commands showproduct, displaytext, showbalance, showform and hideform and\n"
    "after each one draws what the customer sees: the form shown or hidden, the\n"
    "product line, the text line and the balance. Texts arrive in code page 936\n"
    "and are shown as UTF-8.\n"
    "\n"
    "  --screen FILE  rewrite FILE with the current screen (UTF-8) after each command\n"
    "  --quiet        print one line per command instead of the whole screen\n"
    "A command that is not one of the five, or whose fields do not hold what\n"
    "they should, is reported on standard output and leaves the screen as it was.\n";

DisplayService service;
Screen &screen = service.screen;
const char *screen_path = nullptr;
bool quiet = false;
// The screen file could not be replaced (a reader held it open): it is
// tried again every SCREEN_RETRY_MS until it is, so the newest screen is
// late rather than lost.
bool screen_file_behind = false;
const int SCREEN_RETRY_MS = 50;

// Draws the current screen into FILE.new and then moves that over FILE, so a reader does not meet
// a file that is still being written. Without --screen it does nothing.
void write_screen_file()
{
    if (!screen_path)
        return;
    std::string temp = std::string(screen_path) + ".new";
    FILE *f = fopen(temp.c_str(), "wb");
    if (f) {
        std::string text = render_screen(screen);
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    // Set when the temporary file cannot be opened or the move fails, and cleared by the next
    // attempt that succeeds. A retry draws the screen afresh, so three commands during one
    // blockage end as a single write of the latest screen.
    screen_file_behind =
        !f || !MoveFileExA(temp.c_str(), screen_path, MOVEFILE_REPLACE_EXISTING);
}

// A refused command has left the screen as it was, so it is reported without touching the file or
// drawing again.
void show_command(const std::string &command, bool ok, const std::string &error)
{
    std::string name = display_command_name(command);
    if (!ok) {
        printf("display-sim: malformed %s command: %s\n", name.c_str(), error.c_str());
        return;
    }
    write_screen_file();
    if (quiet)
        printf("display-sim: %s\n", name.c_str());
    else
        printf("display-sim: %s\n%s", name.c_str(), render_screen(screen).c_str());
}

void report_garbage(const std::string &bytes)
{
    std::string shown;
    // At most 24 bytes are quoted, with a dot for each unprintable one, while the count printed
    // covers all the bytes dropped. The cast matters because isprint is undefined for negative
    // values, which bytes above 127 are as signed chars.
    for (size_t i = 0; i < bytes.size() && i < 24; ++i)
        shown += isprint((unsigned char)bytes[i]) ? bytes[i] : '.';
    printf("display-sim: malformed command, %d bytes dropped: \"%s\"\n", (int)bytes.size(),
           shown.c_str());
}

}  // namespace

int main(int argc, char **argv)
{
    // Unbuffered, so each report appears at once even when standard output is a pipe or a file.
    setvbuf(stdout, nullptr, _IONBF, 0);
    int port = 3005;
    for (int i = 1; i < argc; ++i) {
        // An option that needs a value but stands last fails this test and ends in usage_exit like
        // an unknown one.
        if (!strcmp(argv[i], "--screen") && i + 1 < argc) {
            screen_path = argv[++i];
        } else if (!strcmp(argv[i], "--port") && i + 1 < argc) {
            port = atoi(argv[++i]);
        } else if (!strcmp(argv[i], "--quiet")) {
            quiet = true;
        } else {
            return usage_exit(argv[i], USAGE);
        }
    }
    service.on_command = show_command;
    service.on_garbage = report_garbage;
    SOCKET listener = open_service("display-sim", port);
    if (listener == INVALID_SOCKET)
        return 1;
    // Written before the first client is served, so that FILE shows the starting screen and not
    // one left by an earlier run.
    write_screen_file();
    printf("display-sim: listening on 127.0.0.1:%d\n", port);
    serve_clients<DisplayClient>(
        listener, SCREEN_RETRY_MS, [](DisplayClient &c) { receive_display_commands(service, c); },
        [] {
            if (screen_file_behind)
                write_screen_file();
            return true;
        });
    return 0;
}
