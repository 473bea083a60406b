// pole-sim: a virtual customer display on a TCP port, a character VFD or an
// 8-digit LED price display, showing what a customer would see after each
// burst of bytes. With socat in front of it, it is a display on a serial port.
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <string>

#include "common/listen.h"
#include "common/usage.h"
#include "pole_model.h"

namespace {

const char USAGE[] =
    "usage: pole-sim [--led8] [--columns N] [--rows N] [--port N] [--screen FILE] [--help]\n"
    "\n"
    "A virtual pole display on 127.0.0.1:9105 (or --port): a VFD of 20 x 2\n"
    "(--columns, --rows) taking the ESC/POS customer-display commands with a\n"
    "GB2312 font, or with --led8 an 8-digit LED price display with its lamps.\n"
    "After each burst of bytes it prints what the display shows, and with\n"
    "--screen rewrites FILE with it (UTF-8).\n";

// Holds no decoding state, because both the screen and a half-received command live in the one
// model that main creates. The display therefore keeps its contents when a client disconnects, and
// the next client writes onto them.
struct Peer {
    SOCKET sock;
    std::string unused;
};

}  // namespace

int main(int argc, char **argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    bool led8 = false;
    int columns = 20, rows = 2, port = 9105;
    const char *screen_path = nullptr;
    // An option that needs a value matches only when another argument follows it, so a trailing
    // --port reaches usage_exit just like an unknown word.
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--led8"))
            led8 = true;
        else if (!strcmp(argv[i], "--columns") && i + 1 < argc)
            columns = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--rows") && i + 1 < argc)
            rows = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--port") && i + 1 < argc)
            port = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--screen") && i + 1 < argc)
            screen_path = argv[++i];
        else
            return usage_exit(argv[i], USAGE);
    }
    // atoi gives 0 for text that is not a number, so such a size is refused here too. The model
    // needs at least one row, since it wraps the cursor with a modulo by the row count.
    if (columns < 1 || columns > 80 || rows < 1 || rows > 8) {
        fputs(USAGE, stderr);
        return 2;
    }
    // Static, so that the lambdas below can use it without capturing; it is built only once the
    // sizes have been checked.
    static PoleModel model(led8, columns, rows);
    static const char *path = screen_path;
    static auto show = [] {
        static size_t faults_shown = 0;
        static std::string shown;
        // The count of faults already printed persists between calls, so a fault is reported once,
        // even when the screen text has not changed.
        for (; faults_shown < model.faults().size(); ++faults_shown)
            printf("pole-sim: fault: %s\n", model.faults()[faults_shown].c_str());
        std::string text = model.screen_text();
        // shown starts empty while the text holds at least one newline, so the first call prints
        // even a blank screen. Later calls print and rewrite the file only on a change.
        if (text == shown)
            return;
        shown = text;
        printf("pole-sim: shows\n");
        for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
             start = end + 1)
            printf("  |%s|\n", text.substr(start, end - start).c_str());
        if (path) {
            FILE *f = fopen(path, "wb");
            if (f) {
                fwrite(text.data(), 1, text.size(), f);
                fclose(f);
            }
        }
    };
    SOCKET listener = open_service("pole-sim", port);
    if (listener == INVALID_SOCKET)
        return 1;
    printf("pole-sim: listening on 127.0.0.1:%d, %s\n", port,
           led8 ? "an 8-digit LED display" : (std::to_string(columns) + " x " +
                                                  std::to_string(rows) + " VFD").c_str());
    serve_clients<Peer>(
        listener, -1,
        [](Peer &p) {
            char chunk[1024];
            int n = recv(p.sock, chunk, sizeof chunk, 0);
            if (n <= 0) {
                closesocket(p.sock);
                p.sock = INVALID_SOCKET;
                return;
            }
            // Each screen begins with a clear (FF): show the one before it
            // as well, when a burst holds more than one.
            std::string bytes(chunk, n);
            for (size_t start = 0; start < bytes.size();) {
                // Searching from start + 1 keeps a leading FF with its own piece and makes the
                // loop advance: FF A FF B becomes FF A, then FF B. An FF byte that is really a
                // cursor argument is split as well, but the model keeps the unfinished command, so
                // only an extra show() results.
                size_t end = bytes.find('\x0C', start + 1);
                end = end == std::string::npos ? bytes.size() : end;
                model.take(bytes.substr(start, end - start));
                start = end;
                show();
            }
        },
        [] { return true; });
    return 0;
}
