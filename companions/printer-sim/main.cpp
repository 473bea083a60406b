// printer-sim.exe: a receipt printer on a loopback port that speaks
// ESC/POS. Whatever SpoolOut.exe and DrawerKick.exe send is printed on its
// paper, which it shows on standard output as each connection ends (and
// writes as UTF-8 to --paper FILE); it answers status queries from --state.
#include <winsock2.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "common/cp936.h"
#include "common/listen.h"
#include "printer_model.h"

namespace {

// Carries only the connection; the paper and any unfinished command belong to the single
// PrinterModel in main, so successive clients print on the same paper.
struct Client {
    SOCKET sock;
    int unused;
};

void usage()
{
    printf("usage: printer-sim [--port N] [--columns 48|32] [--state STATE] [--paper FILE]\n\n"
           "A receipt printer on 127.0.0.1:N (9100) speaking ESC/POS. STATE is what it\n"
           "answers to DLE EOT: ready, near-end, paper-end, cover-open, offline or silent.\n"
           "Its paper is shown as each connection ends: each printed row after its size\n"
           "(width x height), the cuts and the drawer pulses.\n");
}

// The three counters belong to the caller and mark how far earlier calls got: with rows at 3 and
// five rows on the paper, rows 3 and 4 are printed and the counter ends at 5. Output is grouped as
// rows, cuts, then pulses, so it does not show where on the paper a cut fell.
void show_new(const PrinterModel &printer, size_t &rows, size_t &cuts, size_t &pulses,
              const char *paper_file)
{
    for (; rows < printer.rows().size(); ++rows) {
        const PaperRow &r = printer.rows()[rows];
        if (r.fed)
            continue;
        printf("%dx%d | %s\n", r.width, r.height, gbk_to_utf8(r.bytes).c_str());
    }
    for (; cuts < printer.cuts().size(); ++cuts)
        printf("-- %s cut\n", printer.cuts()[cuts].c_str());
    for (; pulses < printer.pulses().size(); ++pulses)
        printf("drawer pulse: %s\n", printer.pulses()[pulses].c_str());
    // Unlike the console output, the file is rewritten with the whole paper so far, not just the
    // new rows.
    if (paper_file) {
        FILE *f = fopen(paper_file, "wb");
        if (f) {
            std::string text = printer.paper_text();
            fwrite(text.data(), 1, text.size(), f);
            fclose(f);
        }
    }
}

}  // namespace

int main(int argc, char **argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    int port = 9100, columns = 48;
    PrinterState state = PrinterState::Ready;
    const char *paper_file = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool has_value = i + 1 < argc;
        if (a == "--port" && has_value)
            port = atoi(argv[++i]);
        else if (a == "--columns" && has_value)
            columns = atoi(argv[++i]);
        else if (a == "--state" && has_value && printer_state_named(argv[i + 1], state))
            ++i;
        else if (a == "--paper" && has_value)
            paper_file = argv[++i];
        else {
            usage();
            return a == "--help" || a == "-h" ? 0 : 2;
        }
    }
    SOCKET listener = open_service("printer-sim", port);
    if (listener == INVALID_SOCKET)
        return 1;
    PrinterModel printer(columns);
    printer.set_state(state);
    printf("printer-sim: listening on 127.0.0.1:%d, %d columns\n", port, columns);
    size_t rows = 0, cuts = 0, pulses = 0;
    // The handler refers to main's local variables, so it must not be called after main returns.
    serve_clients<Client>(
        listener, -1,
        [&](Client &c) {
            char buffer[4096];
            int n = recv(c.sock, buffer, sizeof buffer, 0);
            if (n <= 0) {
                closesocket(c.sock);
                c.sock = INVALID_SOCKET;
                // Only finished rows are in the model, so text that no LF, feed, cut or wrap has
                // ended is not shown yet. It stays on the open line for the next connection to
                // continue or for ESC @ to drop.
                show_new(printer, rows, cuts, pulses, paper_file);
                return;
            }
            // Passing the length keeps zero bytes, which are ordinary arguments here, as in GS V
            // 0. It also relies on n being positive, which the test above ensures.
            std::string answers = printer.take(std::string(buffer, (size_t)n));
            // The answers are empty unless the bytes completed a status query, and also when the
            // state is silent.
            if (!answers.empty())
                send(c.sock, answers.data(), (int)answers.size(), 0);
        },
        [] { return true; });
    return 0;
}
