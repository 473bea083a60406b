// The spool file's records and the receipt drawn from them, as plain text
// and as an HTML page. No files here: main.cpp reads and writes them.
#pragma once

#include <string>
#include <vector>

struct Record {
    int text_size;    // 12 to 72; 24 is the normal size
    int paper_width;  // columns of normal-size text
    std::string line; // code page 936 bytes
};

// Splits the spool bytes into records: text size in two digits, paper width
// in two digits, the line, CR LF. False with the reason for the first
// record that does not have that form.
bool parse_spool(const std::string &bytes, std::vector<Record> &records, std::string &error);

// Columns a record's line may fill: its paper width scaled by 24 / size,
// so larger text fits fewer characters; at least 1.
int record_columns(const Record &record);

// The line cut into pieces of at most `columns` columns; a double-byte
// character takes two columns and is never split.
std::vector<std::string> wrap_line(const std::string &line, int columns);

std::string receipt_text(const std::vector<Record> &records);  // UTF-8, CR LF lines
std::string receipt_html(const std::vector<Record> &records, const std::string &title);
