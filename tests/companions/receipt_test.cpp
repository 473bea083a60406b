// SpoolOut.exe's receipt: the records of print.tmp checked, wrapped to
// their width at their size, and drawn as text and HTML.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "receipt.h"

namespace {

TEST(Receipt, ParsesRecordsOfSizeWidthAndLine)
{
    std::vector<Record> records;
    std::string error;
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
    EXPECT_TRUE(parse_spool("", records, error));
    EXPECT_TRUE(records.empty());
}

TEST(Receipt, RefusesWhatTheSpoolWriterNeverWrites)
{
    struct Case {
        std::string spool;
        const char *reason;
    } cases[] = {
        {"2460ok\r\n2460no line end", "record 2: no CR LF"},
        {"1160small\r\n", "record 1: text size '11'"},
        {"7360large\r\n", "record 1: text size '73'"},
        {"xx60text\r\n", "record 1: text size 'xx'"},
        {"24-5text\r\n", "record 1: paper width '-5'"},
        {"2400text\r\n", "record 1: paper width '00'"},
        {"24\r\n", "record 1: paper width"},
        {"2460a\nb\r\n", "record 1: a CR or LF"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.spool);
        std::vector<Record> records;
        std::string error;
        EXPECT_FALSE(parse_spool(c.spool, records, error));
        EXPECT_EQ(error.find(c.reason), 0u) << error;
    }
}

TEST(Receipt, LargerTextFitsFewerColumns)
{
    EXPECT_EQ(record_columns({24, 32, ""}), 32);
    EXPECT_EQ(record_columns({48, 32, ""}), 16);
    EXPECT_EQ(record_columns({12, 32, ""}), 64);
    EXPECT_EQ(record_columns({72, 2, ""}), 1);
}

TEST(Receipt, WrapNeverSplitsADoubleByteCharacter)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(wrap_line("abcdefg", 3), (V{"abc", "def", "g"}));
    EXPECT_EQ(wrap_line("a\xBA\xCF\xBC\xC6", 2), (V{"a", "\xBA\xCF", "\xBC\xC6"}));
    EXPECT_EQ(wrap_line("\xBA\xCF", 1), (V{"\xBA\xCF"}));  // a wide character alone
    EXPECT_EQ(wrap_line("", 5), (V{""}));
}

TEST(Receipt, TextAndHtmlShowTheLinesDecoded)
{
    std::vector<Record> records = {{48, 32, "\xBA\xCF\xBC\xC6 TOTAL"}, {24, 4, "a<b&c"}};
    EXPECT_EQ(receipt_text(records), "合计 TOTAL\r\na<b&\r\nc\r\n");
    std::string html = receipt_html(records, "r1");
    EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_NE(html.find("<div style=\"font-size:32px\">合计 TOTAL</div>"), std::string::npos);
    EXPECT_NE(html.find("<div style=\"font-size:16px\">a&lt;b&amp;</div>"), std::string::npos);
}

}  // namespace
