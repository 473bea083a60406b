// SpoolOut.exe: the print program of c:\Quelvane. It prints the job in
// print.tmp on the printer that c:\Quelvane\station.ini names (as ESC/POS),
// asking the printer for its status first where it can answer, and draws
// the receipt into c:\Quelvane\receipts\ as a text file and an HTML page,
// the station's journal. Then it leaves ~Ok.tmp. A job it cannot read, or a
// printer that cannot print it, leaves ~Err.tmp with the reason in
// SpoolOut.log. Without station.ini it only draws the receipt.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <string>

#include "escpos/transport.h"
#include "local/sys_log.h"
#include "receipt.h"

namespace {

const std::string DIR = "c:\\Quelvane";

std::string local_time(const char *format)
{
    SYSTEMTIME t;
    GetLocalTime(&t);
    char text[64];
    snprintf(text, sizeof text, format, t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond,
             t.wMilliseconds);
    return text;
}

void log_line(const std::string &message)
{
    FILE *f = fopen((DIR + "\\SpoolOut.log").c_str(), "ab");
    if (!f)
        return;
    std::string line = local_time("%04d-%02d-%02d %02d:%02d:%02d") + " " + message + "\r\n";
    fwrite(line.data(), 1, line.size(), f);
    fclose(f);
}

bool read_file(const std::string &path, std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.append(chunk, n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

bool write_file(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

int fail(const std::string &reason)
{
    log_line("error: " + reason);
    write_file(DIR + "\\~Err.tmp", reason + "\r\n");
    return 1;
}

// Asks the three real-time status queries; false with the reason when the
// printer may not print or did not answer.
bool printer_ready(PrinterLink &link, std::string &reason, std::string &warning)
{
    unsigned char answers[3];
    for (int i = 0; i < 3; ++i) {
        int answer = printer_query(link, escpos::status_query(STATUS_QUERIES[i]), reason);
        if (answer < 0)
            return false;
        answers[i] = (unsigned char)answer;
    }
    PrinterStatus status = read_status(answers);
    reason = status.reason;
    warning = status.warning;
    return status.ready;
}

// Sends the job to the configured printer; false with the reason.
bool print_job(const StationConfig &config, const std::string &job, std::string &reason)
{
    PrinterLink link;
    if (!printer_open(config, link, reason))
        return false;
    bool ok = true;
    std::string warning;
    if (output_answers(config.output) && config.status) {
        ok = printer_ready(link, reason, warning);
        if (!warning.empty()) {
            log_line("warning: " + config.output.text + ": " + warning);
            write_sys_log((" " + warning + ": " + config.output.text).c_str());
        }
    }
    if (ok)
        ok = printer_send(link, job, reason);
    printer_close(link);
    if (!ok)
        reason = config.output.text + ": " + reason;
    return ok;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"))) {
        printf("usage: SpoolOut.exe\n\n"
               "Prints c:\\Quelvane\\print.tmp on the printer named by [printer] output= in\n"
               "c:\\Quelvane\\station.ini (preview, tcp:HOST[:PORT], com:COMn[:BAUD],\n"
               "spooler:NAME, file:PATH; preview without the file), and draws each record\n"
               "(text size, paper width, line) at its size into\n"
               "c:\\Quelvane\\receipts\\receipt-DATE-TIME.txt and .html, then leaves ~Ok.tmp.\n"
               "A job that cannot be read or printed leaves ~Err.tmp; the reason goes to\n"
               "c:\\Quelvane\\SpoolOut.log.\n");
        return 0;
    }
    StationConfig config;
    std::string error;
    if (!read_station_config(config, error))
        return fail(error);
    std::string spool;
    if (!read_file(DIR + "\\print.tmp", spool))
        return fail("cannot read print.tmp");
    std::vector<Record> records;
    if (!parse_spool(spool, records, error))
        return fail("print.tmp " + error);

    bool on_paper = config.output.kind != OutputKind::Preview;
    if (on_paper && !print_job(config, job_bytes(records, config), error))
        return fail(error);

    // Once the printer has taken the job the receipt is out: a journal that
    // cannot be written then is only logged, as failing the job would
    // invite a second receipt. Without a printer the journal is the output.
    std::vector<Row> rows = lay_out(records, config);
    CreateDirectoryA((DIR + "\\receipts").c_str(), nullptr);
    std::string name = local_time("receipt-%04d%02d%02d-%02d%02d%02d-%03d");
    std::string base = DIR + "\\receipts\\" + name;
    bool journal = write_file(base + ".txt", receipt_text(rows, config)) &&
                   write_file(base + ".html", receipt_html(rows, config, name));
    std::string journal_error = "cannot write " + base + ".txt or .html";
    if (!journal && !on_paper)
        return fail(journal_error);
    if (!journal)
        log_line("journal not written: " + journal_error);
    std::string where = on_paper ? " on " + config.output.text : "";
    log_line("printed " + std::to_string(records.size()) + " records" + where +
             (journal ? ": " + base + ".txt" : ""));
    if (!write_file(DIR + "\\~Ok.tmp", (journal ? base + ".txt" : "no journal") + "\r\n"))
        return fail("cannot write ~Ok.tmp");
    return 0;
}
