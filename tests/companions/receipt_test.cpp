// SpoolOut.exe's receipt: the records of print.tmp read back, laid out in
// rows as the printer prints them, and drawn as text, HTML and ESC/POS.
#include <stdio.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "receipt.h"

namespace {

using V = std::vector<std::string>;

// 32 columns go with 58 mm paper, any other count with 80 mm.
StationConfig paper(int columns, Encoding encoding = Encoding::Gb18030)
{
    StationConfig c;
    c.columns = columns;
    c.paper_mm = columns == 32 ? 58 : 80;
    c.encoding = encoding;
    return c;
}

TEST(Receipt, ParsesRecordsOfSizeWidthAndLine)
{
    std::vector<Record> records;
    std::string error;
    // Two characters of text size, two of paper width, then the line up to CR LF. So "240512" is
    // size 24, width 05 and the line "12", not a width of 512.
    ASSERT_TRUE(parse_spool("2460Total 12.34\r\n4832\xBA\xCF\xBC\xC6\r\n240512\r\n", records, error))
        << error;
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].text_size, 24);
    EXPECT_EQ(records[0].paper_width, 60);
    EXPECT_EQ(records[0].line, "Total 12.34");
    EXPECT_EQ(records[1].line, "\xBA\xCF\xBC\xC6");
    EXPECT_EQ(records[2].paper_width, 5);
    EXPECT_EQ(records[2].line, "12");
    records.clear();
    // An empty spool is a success with no records, not an error.
    EXPECT_TRUE(parse_spool("", records, error));
    EXPECT_TRUE(records.empty());
}

// Each record made as the spool writer makes it, "%02d%02d%s": the width is
// always its first two characters, so no line of a width from -9 to 99 is
// touched, digits at its start included, and no width is refused.
TEST(Receipt, ReadsTheWidthFromTwoCharactersWhateverTheWriterWrote)
{
    // %02d pads but never cuts, so a width of three or more characters spills into the line: 100
    // is written "100", read as width 10, and its last 0 starts the line, "0wide". -10 gives -1
    // and "0neg" in the same way. -5 fills exactly two characters and comes back whole.
    struct Case {
        int width;
        const char *line;
        int read_width;
        const char *read_line;
    } cases[] = {
        {60, "12.50 Total", 60, "12.50 Total"},
        {0, "zero", 0, "zero"},
        {0, "0 items", 0, "0 items"},
        {7, "7up", 7, "7up"},
        {99, "x", 99, "x"},
        {-5, "minus", -5, "minus"},
        {-1, "5 apples", -1, "5 apples"},
        {100, "wide", 10, "0wide"},
        {123, "wide", 12, "3wide"},
        {-10, "neg", -1, "0neg"},
        {-2147483647 - 1, "min", -2, "147483648min"},
    };
    for (const Case &c : cases) {
        char record[64];
        snprintf(record, sizeof record, "%02d%02d%s\r\n", 24, c.width, c.line);
        SCOPED_TRACE(record);
        std::vector<Record> records;
        std::string error;
        ASSERT_TRUE(parse_spool(record, records, error)) << error;
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].paper_width, c.read_width);
        EXPECT_EQ(records[0].line, c.read_line);
    }
}

TEST(Receipt, RefusesWhatTheSpoolWriterNeverWrites)
{
    // Sizes 11 and 73 lie just outside 12 and 72, the ends of the size table below. A minus counts
    // only as the first character of a width, so "5-" is refused while "-5" is read. One bad
    // record fails the whole spool, even after a good one.
    struct Case {
        std::string spool;
        const char *reason;
    } cases[] = {
        {"2460ok\r\n2460no line end", "record 2: no CR LF"},
        {"1160small\r\n", "record 1: text size '11'"},
        {"7360large\r\n", "record 1: text size '73'"},
        {"xx60text\r\n", "record 1: text size 'xx'"},
        {"24x5text\r\n", "record 1: paper width 'x5'"},
        {"245-text\r\n", "record 1: paper width '5-'"},
        {"24-\r\n", "record 1: paper width '-'"},
        {"24\r\n", "record 1: paper width"},
        {"2460a\nb\r\n", "record 1: a CR or LF"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.spool);
        std::vector<Record> records;
        std::string error;
        EXPECT_FALSE(parse_spool(c.spool, records, error));
        // Position 0 means the message begins with the reason; more text may follow it.
        EXPECT_EQ(error.find(c.reason), 0u) << error;
    }
}

// Only a width from 1 to below the paper's columns narrows the line. 0 and negative widths mean
// the full paper, as do widths at or above it: 40 on 32 columns gives 32.
TEST(Receipt, ANarrowerWidthNarrowsTheLineTheRestFillThePaper)
{
    EXPECT_EQ(record_columns({24, 20, ""}, 48), 20);
    EXPECT_EQ(record_columns({24, 47, ""}, 48), 47);
    for (int width : {48, 60, 99, 0, -5})
        EXPECT_EQ(record_columns({24, width, ""}, 48), 48) << width;
    EXPECT_EQ(record_columns({24, 40, ""}, 32), 32);
}

// The cases sit on both sides of the steps: 19 to 20 doubles the height alone, 27 to 28 the width
// as well, and 39 to 40 raises the height to 3 while the width stays 2.
TEST(Receipt, SizeTableRunsFromNormalToFourTimes)
{
    struct Case {
        int text_size, width, height;
    } cases[] = {
        {12, 1, 1}, {16, 1, 1}, {19, 1, 1}, {20, 1, 2}, {24, 1, 2}, {27, 1, 2}, {28, 2, 2},
        {32, 2, 2}, {36, 2, 2}, {39, 2, 2}, {40, 2, 3}, {48, 2, 3}, {52, 3, 3}, {64, 4, 4},
        {72, 4, 4},
    };
    for (const Case &c : cases) {
        CharSize s = char_size(c.text_size);
        EXPECT_EQ(s.width, c.width) << c.text_size;
        EXPECT_EQ(s.height, c.height) << c.text_size;
    }
}

TEST(Receipt, WrapsWhereThePrinterWrapsAndNeverSplitsAChineseCharacter)
{
    const CharSize normal{1, 1}, wide{2, 2};
    EXPECT_EQ(wrap_line("abcdefg", 3, normal, Encoding::Gb18030), (V{"abc", "def", "g"}));
    // At double width each letter takes 2 columns, so 6 columns hold three.
    EXPECT_EQ(wrap_line("abcdefg", 6, wide, Encoding::Gb18030), (V{"abc", "def", "g"}));
    // The letter leaves one column free, too few for a two-column character, which moves whole to
    // the next row.
    EXPECT_EQ(wrap_line("a\xBA\xCF\xBC\xC6", 2, normal, Encoding::Gb18030),
              (V{"a", "\xBA\xCF", "\xBC\xC6"}));
    // The doubled character needs 4 columns of 3. One wider than the row still gets a row to
    // itself, so wrapping always moves on and loses nothing.
    EXPECT_EQ(wrap_line("a\xBA\xCF", 3, wide, Encoding::Gb18030), (V{"a", "\xBA\xCF"}));
    EXPECT_EQ(wrap_line("\xBA\xCF", 1, normal, Encoding::Gb18030), (V{"\xBA\xCF"}));
    // An empty line is one empty row, so a blank line keeps its place on the receipt.
    EXPECT_EQ(wrap_line("", 5, normal, Encoding::Gb18030), (V{""}));
    // In ascii every byte above 127 is a '?' one column wide.
    EXPECT_EQ(wrap_line("a\xBA\xCF", 2, normal, Encoding::Ascii), (V{"a?", "?"}));
}

TEST(Receipt, NoByteOfALineReachesThePrinterAsACommand)
{
    // Joins the units back together, which shows exactly what would be sent for the line.
    auto bytes = [](const std::string &line, Encoding e) {
        std::string out;
        for (const PrintUnit &u : print_units(line, e))
            out += u.bytes;
        return out;
    };
    // ESC, GS and DEL become '?' and a tab becomes a space, while the printable '@' and 'V' after
    // them stay as harmless text.
    EXPECT_EQ(bytes("a\x1B@b\tc\x1D" "V\x7F", Encoding::Gb18030), "a?@b c?V?");
    EXPECT_EQ(bytes("\xBA\xCF\xBA", Encoding::Gb18030), "\xBA\xCF?");  // a lone lead byte
    // A line feed cannot be a second byte, so the lead byte does not swallow it: both turn into
    // '?'.
    EXPECT_EQ(bytes("\xBA\x0A", Encoding::Gb18030), "??");
    EXPECT_EQ(bytes("\xBA\xCF", Encoding::Ascii), "??");
}

// GB18030's four-byte codes (lead, digit, lead, digit) go to the printer
// whole, one character two columns wide; a cut-off one is lone bytes.
TEST(Receipt, FourByteGb18030CodesPassWholeAsOneCharacter)
{
    const std::string kanji = "\x95\x32\x82\x36", yen = "\x81\x30\x84\x36";  // 𠀀, ¥
    std::vector<PrintUnit> units = print_units(kanji + "a" + yen, Encoding::Gb18030);
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[0].bytes, kanji);
    EXPECT_EQ(units[0].columns, 2);
    EXPECT_EQ(units[2].bytes, yen);
    EXPECT_EQ(units[2].columns, 2);
    // One column for the letter and two for the first code fill the 3 columns, so the second code
    // starts a new row.
    EXPECT_EQ(wrap_line("a" + kanji + yen, 3, {1, 1}, Encoding::Gb18030), (V{"a" + kanji, yen}));
    std::string cut;
    for (const PrintUnit &u : print_units("\x95\x32\x82", Encoding::Gb18030))
        cut += u.bytes;
    // Taken singly, the lead bytes 0x95 and 0x82 become '?', but 0x32 is a plain '2' and stays.
    // Ascii treats the complete code the same way below.
    EXPECT_EQ(cut, "?2?");
    cut.clear();
    for (const PrintUnit &u : print_units(kanji, Encoding::Ascii))
        cut += u.bytes;
    EXPECT_EQ(cut, "?2?6");
}

TEST(Receipt, TextShowsFourByteCodesDecoded)
{
    // The last two four-byte codes are neighbours: after the final digit 0x39 comes 0x30 with the
    // third byte one higher, A4 39 then A5 30. The second has no character and shows as U+FFFD.
    struct Case {
        std::string bytes, shown;
    } cases[] = {
        {"\x95\x32\x82\x36", "𠀀"},          // U+20000, the first of plane 2
        {"\x98\x35\xEE\x37", "𪚥"},          // U+2A6A5
        {"\x81\x30\x84\x36", "¥"},           // U+00A5, in the table of the BMP
        {"\x81\x34\xD6\x30", "ᠠ"},           // U+1820, Mongolian
        {"\x84\x31\xA4\x39", "\xEF\xBF\xBF"},  // U+FFFF, the last BMP code
        {"\x84\x31\xA5\x30", "\xEF\xBF\xBD"},  // past it: no character
        {"\xBA\xCF\x95\x32\x82\x36 ok \xBC\xC6", "合𠀀 ok 计"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(receipt_text(lay_out({{24, 60, c.bytes}}, paper(48)), paper(48)),
                  c.shown + "\r\n");
    }
}

TEST(Receipt, TextAndHtmlShowTheRowsDecoded)
{
    // Size 36 prints 2x2, and the first line needs 4 + 11 = 15 of its 16 places. The second is
    // normal width on 4 columns, so "a<b&" fills a row and "c" wraps.
    std::vector<Record> records = {{36, 60, "\xBA\xCF\xBC\xC6 TOTAL 6.28"}, {16, 4, "a<b&c"}};
    std::vector<Row> rows = lay_out(records, paper(32));
    // 2x: 16 characters of 32 columns on a row, the Chinese pair two each.
    EXPECT_EQ(receipt_text(rows, paper(32)), "合计 TOTAL 6.28  [2x2]\r\na<b&\r\nc\r\n");
    std::string html = receipt_html(rows, paper(32), "r1");
    EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
    // 32 columns at 12 pixels make 384, and the 48 pixel row is 24 doubled. Text is escaped only
    // after wrapping, or "&lt;" would count as four columns.
    EXPECT_NE(html.find("width:384px"), std::string::npos) << html;
    EXPECT_NE(html.find("data-size=\"2x2\" style=\"height:48px\"><span "
                        "style=\"transform:scale(2,2)\">合计 TOTAL 6.28</span>"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find(">a&lt;b&amp;</span>"), std::string::npos);
}

// The text journal shows which rows came out larger than the normal size
// (24, 1x2): each such row, wrapped ones too, ends with its multipliers.
TEST(Receipt, TextMarksEveryRowLargerThanNormalWithItsSize)
{
    struct Case {
        int size;
        const char *text;
    } cases[] = {
        {12, "small\r\n"},
        {24, "normal\r\n"},
        {27, "normal\r\n"},
        {28, "double  [2x2]\r\n"},
        {48, "heading  [2x3]\r\n"},
        {72, "huge  [4x4]\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        // The expected text also supplies the input: everything before the first space or CR, so
        // "double  [2x2]" prints "double".
        std::string line = std::string(c.text).substr(0, std::string(c.text).find_first_of(" \r"));
        EXPECT_EQ(receipt_text(lay_out({{c.size, 60, line}}, paper(32)), paper(32)), c.text);
    }
    EXPECT_EQ(receipt_text(lay_out({{32, 60, "sixteen columns!wrapped"}}, paper(32)), paper(32)),
              "sixteen columns!  [2x2]\r\nwrapped  [2x2]\r\n");
}

TEST(Receipt, JobIsInitialiseModeSizedLinesFeedAndCut)
{
    StationConfig c = paper(48);
    c.feed_lines = 3;
    std::vector<Record> records = {{24, 60, "Hi \xBA\xCF"}, {32, 3, "abcdefg"}};
    // The length of 39 is given because the job holds zero bytes, which would end a plain literal
    // early. The byte after GS ! has width minus one in its high half and height minus one in its
    // low half: size 24 (1x2) is 0x01, size 32 (2x2) is 0x11. Three columns hold just one
    // double-width letter, hence a row for each. The literals are split where a following 'a' or
    // 'd' would be read as another hex digit.
    EXPECT_EQ(job_bytes(records, c), std::string("\x1B@\x1C&"
                                                 "\x1D!\x01Hi \xBA\xCF\n"
                                                 "\x1D!\x11" "a\nb\nc\nd\ne\nf\ng\n"
                                                 "\x1D!\x00\x1B" "d\x03\x1DV\x00", 39));
    c.encoding = Encoding::Ascii;
    c.cut = Cut::None;
    // Ascii sends FS . in place of FS &, and with Cut::None the job ends after the feed.
    EXPECT_EQ(job_bytes({{24, 60, "Hi \xBA\xCF"}}, c),
              std::string("\x1B@\x1C.\x1D!\x01Hi ??\n\x1D!\x00\x1B" "d\x03", 19));
    c.cut = Cut::Partial;
    // Even a job without records ends with its cut.
    std::string partial = job_bytes({}, c);
    EXPECT_EQ(partial.substr(partial.size() - 3), "\x1DV\x01");
}

}  // namespace
