/*
 * Turns the spool's bytes into records and the records into output, by two paths. lay_out cuts
 * them into rows, which receipt_text and receipt_html draw for the journal; job_bytes builds the
 * printer's bytes from the same records without those rows. Both paths take a line's width from
 * record_columns and cut narrowed lines with wrap_line, so paper and journal break those at the
 * same places.
 */
#include "receipt.h"

#include <ctype.h>

#include "common/cp936.h"

namespace {

// The length is tested first, so a record that is too short fails here and is not read past its
// end. value is set only on success.
bool two_digits(const std::string &bytes, size_t at, int &value)
{
    if (at + 2 > bytes.size() || !isdigit((unsigned char)bytes[at]) ||
        !isdigit((unsigned char)bytes[at + 1]))
        return false;
    value = (bytes[at] - '0') * 10 + (bytes[at + 1] - '0');
    return true;
}

// Two characters: two digits, or a minus and one digit.
bool width_field(const std::string &bytes, size_t at, int &value)
{
    if (two_digits(bytes, at, value))
        return true;
    if (at + 2 > bytes.size() || bytes[at] != '-' || !isdigit((unsigned char)bytes[at + 1]))
        return false;
    value = -(bytes[at + 1] - '0');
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

std::string shown(const std::string &bytes, Encoding encoding)
{
    return encoding == Encoding::Gb18030 ? gb18030_to_utf8(bytes) : bytes;
}

}  // namespace

bool parse_spool(const std::string &bytes, std::vector<Record> &records, std::string &error)
{
    size_t at = 0;
    // Empty input is no error and gives no records. On a failure the records before the bad one
    // stay in the vector.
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
        // "24-5Tea" gives size 24, width -5 and the line "Tea".
        if (!two_digits(record, 0, r.text_size) || r.text_size < 12 || r.text_size > 72) {
            error = where + "text size '" + record.substr(0, 2) + "' is not 12 to 72";
            return false;
        }
        if (!width_field(record, 2, r.paper_width)) {
            error = where + "paper width '" + record.substr(2, 2) + "' is not two digits or -1 to -9";
            return false;
        }
        // width_field has proved that four characters are there, so substr cannot throw; with just
        // four the line is empty.
        r.line = record.substr(4);
        // end is the first CR LF, so only a lone CR or LF can turn up here.
        if (r.line.find_first_of("\r\n") != std::string::npos) {
            error = where + "a CR or LF inside the line";
            return false;
        }
        records.push_back(r);
    }
    return true;
}

int record_columns(const Record &r, int paper_columns)
{
    // On paper of 48 columns, 32 gives 32, while 60, 0 and -5 give 48.
    return r.paper_width > 0 && r.paper_width < paper_columns ? r.paper_width : paper_columns;
}

std::vector<std::string> wrap_line(const std::string &line, int columns, CharSize size,
                                   Encoding encoding)
{
    std::vector<std::string> pieces;
    std::string piece;
    int used = 0;
    for (const PrintUnit &u : print_units(line, encoding)) {
        int width = u.columns * size.width;
        // At double width in 5 columns, one-column units fill 2, then 4; the third would reach 6
        // and starts a new row. Testing used > 0 keeps a unit wider than the whole row from
        // leaving an empty row before it.
        if (used > 0 && used + width > columns) {
            pieces.push_back(piece);
            piece.clear();
            used = 0;
        }
        piece += u.bytes;
        used += width;
    }
    // An empty line still gives one empty piece, so a blank record keeps its row.
    if (!piece.empty() || pieces.empty())
        pieces.push_back(piece);
    return pieces;
}

std::vector<Row> lay_out(const std::vector<Record> &records, const StationConfig &config)
{
    std::vector<Row> rows;
    for (const Record &r : records) {
        CharSize size = char_size(r.text_size);
        for (const std::string &piece :
             wrap_line(r.line, record_columns(r, config.columns), size, config.encoding))
            rows.push_back({piece, size});
    }
    return rows;
}

std::string receipt_text(const std::vector<Row> &rows, const StationConfig &config)
{
    CharSize normal = char_size(NORMAL_TEXT_SIZE);
    std::string out;
    for (const Row &row : rows) {
        out += shown(row.bytes, config.encoding);
        if (row.size.width > normal.width || row.size.height > normal.height)
            out += "  [" + std::to_string(row.size.width) + "x" + std::to_string(row.size.height) +
                   "]";
        out += "\r\n";
    }
    return out;
}

// The page draws the printer's dots: a column of normal text is 12 px wide
// and 24 px high, and a row at width x height is scaled by both. The font's
// Latin letters are half an em wide and its Chinese ones a whole em, as on
// the printer.
std::string receipt_html(const std::vector<Row> &rows, const StationConfig &config,
                         const std::string &title)
{
    std::string out =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + html_escaped(title) +
        "</title>\n<style>\n"
        "body{background:#d8d8d8;margin:0;padding:24px}\n"
        ".paper{background:#fffef8;width:" + std::to_string(config.columns * 12) +
        "px;padding:24px 16px 48px;box-shadow:0 2px 6px rgba(0,0,0,.35);"
        "font-family:'Noto Sans Mono CJK SC','Noto Sans CJK SC',monospace;font-size:24px;"
        "color:#222}\n"
        ".row{white-space:pre;line-height:24px;overflow:visible}\n"
        ".row span{display:inline-block;transform-origin:0 0}\n"
        "</style></head>\n<body><div class=\"paper\" data-paper=\"" +
        std::to_string(config.paper_mm) + "\" data-columns=\"" + std::to_string(config.columns) +
        "\">\n";
    for (const Row &row : rows) {
        std::string w = std::to_string(row.size.width), h = std::to_string(row.size.height);
        // A CSS transform does not change the space an element takes, so the row's height is set
        // to match: 48px at height 2. Without it tall rows would cover the ones below.
        out += "<div class=\"row\" data-size=\"" + w + "x" + h + "\" style=\"height:" +
               std::to_string(24 * row.size.height) + "px\"><span style=\"transform:scale(" + w +
               "," + h + ")\">" + html_escaped(shown(row.bytes, config.encoding)) +
               "</span></div>\n";
    }
    return out + "</div></body></html>\n";
}

std::string job_bytes(const std::vector<Record> &records, const StationConfig &config)
{
    // The reset comes first, as it would undo a mode set before it.
    std::string out = escpos::initialise() +
                      escpos::chinese_mode(config.encoding == Encoding::Gb18030);
    for (const Record &r : records) {
        CharSize size = char_size(r.text_size);
        out += escpos::select_size(size);
        int columns = record_columns(r, config.columns);
        if (columns == config.columns) {
            // The units' bytes are sent, not r.line itself, so the printer gets the same bytes
            // that wrap_line puts into the journal's rows.
            for (const PrintUnit &u : print_units(r.line, config.encoding))
                out += u.bytes;
            out += escpos::LF;
            continue;
        }
        for (const std::string &piece : wrap_line(r.line, columns, size, config.encoding))
            out += piece + escpos::LF;
    }
    // Back to normal size, so that the last record's size does not carry over.
    return out + escpos::select_size({1, 1}) + escpos::feed_lines(config.feed_lines) +
           escpos::cut(config.cut);
}
