// The spool file's records, the rows the printer prints them as, and the
// receipt drawn from those rows as plain text, as an HTML page and as the
// ESC/POS byte stream. No files here: main.cpp reads and writes them.
#pragma once

#include <string>
#include <vector>

#include "escpos/escpos.h"

struct Record {
    int text_size;    // 12 to 72; 24 is the normal size
    int paper_width;  // columns of normal-size text the host laid the line out for
    std::string line; // code page 936 bytes
};

// Splits the spool bytes into records: text size in two digits, paper width
// in two characters ("05", "60", "-5"), the line, CR LF. The width is always
// read from exactly two characters: the library writes every width from -9
// to 99 in two, and the line after it may begin with a digit ("2460" +
// "12.50 Total"), so reading on would eat a price. A width the library wrote
// in more characters (100, -10) has no separator to find it by: its first
// two characters are its width and the rest starts the line. False with the
// reason for the first record that the library cannot have written.
bool parse_spool(const std::string &bytes, std::vector<Record> &records, std::string &error);

// The columns of normal text a record's line may fill: its paper width when
// that is narrower than the paper, else the whole paper (0, negative and
// wide widths included).
int record_columns(const Record &record, int paper_columns);

// One printed row: the bytes it holds (as print_units gives them) at its
// record's character size.
struct Row {
    std::string bytes;
    CharSize size;
};

// The units of the line cut into rows of at most `columns` columns of
// normal text, each unit taking its columns times the size's width; a unit
// that would pass the edge starts the next row, as the printer does.
std::vector<std::string> wrap_line(const std::string &line, int columns, CharSize size,
                                   Encoding encoding);

// Every record's rows, in order.
std::vector<Row> lay_out(const std::vector<Record> &records, const StationConfig &config);

// UTF-8, one CR LF line per row; a row larger than the normal size ends
// with its multipliers, "  [2x3]" (width x height).
std::string receipt_text(const std::vector<Row> &rows, const StationConfig &config);
// A page showing a roll of the configured paper with each row at its size.
std::string receipt_html(const std::vector<Row> &rows, const StationConfig &config,
                         const std::string &title);
// The job for the printer: initialise, the encoding's mode, each record at
// its size ending in LF, then the feed and the cut. A line on the whole
// paper goes as one piece for the printer to wrap; a narrower one goes as
// its rows.
std::string job_bytes(const std::vector<Record> &records, const StationConfig &config);
