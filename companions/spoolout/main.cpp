// SpoolOut.exe: the print program of c:\Quelvane. It prints the job in
// print.tmp by drawing the receipt into c:\Quelvane\receipts\ as a text
// file and an HTML page, then leaves ~Ok.tmp. A job it cannot read or
// parse leaves ~Err.tmp, with the reason in SpoolOut.log.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <string>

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

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"))) {
        printf("usage: SpoolOut.exe\n\n"
               "Prints c:\\Quelvane\\print.tmp: each record (text size, paper width, line)\n"
               "is drawn at its size and wrapped to its width into\n"
               "c:\\Quelvane\\receipts\\receipt-DATE-TIME.txt and .html, then ~Ok.tmp is left.\n"
               "A job that cannot be read or parsed leaves ~Err.tmp; the reason goes to\n"
               "c:\\Quelvane\\SpoolOut.log.\n");
        return 0;
    }
    std::string spool;
    if (!read_file(DIR + "\\print.tmp", spool))
        return fail("cannot read print.tmp");
    std::vector<Record> records;
    std::string error;
    if (!parse_spool(spool, records, error))
        return fail("print.tmp " + error);

    CreateDirectoryA((DIR + "\\receipts").c_str(), nullptr);
    std::string name = local_time("receipt-%04d%02d%02d-%02d%02d%02d-%03d");
    std::string base = DIR + "\\receipts\\" + name;
    if (!write_file(base + ".txt", receipt_text(records)) ||
        !write_file(base + ".html", receipt_html(records, name)))
        return fail("cannot write " + base + ".txt or .html");
    log_line("printed " + std::to_string(records.size()) + " records: " + base + ".txt");
    if (!write_file(DIR + "\\~Ok.tmp", base + ".txt\r\n"))
        return fail("cannot write ~Ok.tmp");
    return 0;
}
