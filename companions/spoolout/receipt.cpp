#include "receipt.h"

#include <ctype.h>

#include "common/cp936.h"

namespace {

const int NORMAL_SIZE = 24;

bool two_digits(const std::string &bytes, size_t at, int &value)
{
    if (at + 2 > bytes.size() || !isdigit((unsigned char)bytes[at]) ||
        !isdigit((unsigned char)bytes[at + 1]))
        return false;
    value = (bytes[at] - '0') * 10 + (bytes[at + 1] - '0');
    return true;
}

std::string html_escaped(const std::string &text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace

bool parse_spool(const std::string &bytes, std::vector<Record> &records, std::string &error)
{
    size_t at = 0;
    for (int number = 1; at < bytes.size(); ++number) {
        std::string where = "record " + std::to_string(number) + ": ";
        size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos) {
            error = where + "no CR LF at its end";
            return false;
        }
        std::string record = bytes.substr(at, end - at);
        at = end + 2;
        Record r;
        if (!two_digits(record, 0, r.text_size) || r.text_size < 12 || r.text_size > 72) {
            error = where + "text size '" + record.substr(0, 2) + "' is not 12 to 72";
            return false;
        }
        if (!two_digits(record, 2, r.paper_width) || r.paper_width == 0) {
            error = where + "paper width '" + record.substr(2, 2) + "' is not 01 to 99";
            return false;
        }
        r.line = record.substr(4);
        if (r.line.find_first_of("\r\n") != std::string::npos) {
            error = where + "a CR or LF inside the line";
            return false;
        }
        records.push_back(r);
    }
    return true;
}

int record_columns(const Record &r)
{
    int columns = r.paper_width * NORMAL_SIZE / r.text_size;
    return columns > 0 ? columns : 1;
}

std::vector<std::string> wrap_line(const std::string &line, int columns)
{
    std::vector<std::string> pieces;
    std::string piece;
    for (size_t i = 0; i < line.size();) {
        size_t width = gbk_lead_byte((unsigned char)line[i]) && i + 1 < line.size() ? 2 : 1;
        if (!piece.empty() && (int)(piece.size() + width) > columns) {
            pieces.push_back(piece);
            piece.clear();
        }
        piece.append(line, i, width);
        i += width;
    }
    if (!piece.empty() || pieces.empty())
        pieces.push_back(piece);
    return pieces;
}

std::string receipt_text(const std::vector<Record> &records)
{
    std::string out;
    for (const Record &r : records)
        for (const std::string &piece : wrap_line(r.line, record_columns(r)))
            out += gbk_to_utf8(piece) + "\r\n";
    return out;
}

std::string receipt_html(const std::vector<Record> &records, const std::string &title)
{
    std::string out =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + html_escaped(title) +
        "</title>\n<style>body{background:#eee}.paper{background:#fff;display:inline-block;"
        "padding:1em;font-family:monospace;white-space:pre}</style></head>\n"
        "<body><div class=\"paper\">\n";
    for (const Record &r : records)
        for (const std::string &piece : wrap_line(r.line, record_columns(r)))
            out += "<div style=\"font-size:" + std::to_string(r.text_size * 2 / 3) + "px\">" +
                   html_escaped(gbk_to_utf8(piece)) + "</div>\n";
    return out + "</div></body></html>\n";
}
