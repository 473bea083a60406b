// PrintText and PrintTextByPaperWidth through the DLL: the records that land
// in c:\Quelvane\print.tmp, the size limits and what Sys.log says.
#include <windows.h>

#include <limits.h>

#include <string>
#include <vector>

#include "rig/host.h"
#include "rig/quelvane.h"

namespace {

using Log = std::vector<std::string>;

// INT_MIN is free to serve as the marker because no case here uses it as a real width; 0 and
// negative widths such as -5 are tested and must reach the DLL.
constexpr int print_text = INT_MIN;  // paper width: call PrintText instead
// Keeps an absent spool apart from an empty one: the "empty" record case expects "", so a file
// that was not created fails it.
const char *const missing = "<missing>";

class Spool : public BothConventions {
protected:
    void SetUp() override
    {
        ASSERT_NE(tarn_dll(), nullptr);  // its start-up deletes print.tmp
        clear();
    }
    void TearDown() override { clear(); }
    static void clear()
    {
        remove_quelvane_file("print.tmp");
        remove_quelvane_file("Sys.log");
    }
    int print(const char *text, int size, int width = print_text)
    {
        return width == print_text ? call("PrintText", text, size)
                                   : call("PrintTextByPaperWidth", text, size, width);
    }
    static std::string spool() { return read_quelvane_file("print.tmp").value_or(missing); }
};

// A record is the size, the width, the line's bytes and CR LF. The width takes at least two
// places, padded with zero: 5 gives 2405w, 100 gives 24100w and -5 gives 24-5w. Rows with
// print_text expect 60, the width PrintText writes. Line ends of any mix close a line, and a line
// with no bytes makes no record, while one of three spaces does.
struct RecordCase {
    const char *what;
    std::string text;
    int size, width;
    std::string want;
};

const RecordCase record_cases[] = {
    {"two bytes", "\x48\x69", 24, print_text, "\x32\x34\x36\x30\x48\x69\x0d\x0a"},
    {"blank lines between", "X\r\n\r\nY\nZ", 24, 60, "2460X\r\n2460Y\r\n2460Z\r\n"},
    {"ended by CR", "a\rb\r", 12, 60, "1260a\r\n1260b\r\n"},
    {"ended by LF", "a\nb\n", 12, 60, "1260a\r\n1260b\r\n"},
    {"ended by CR LF", "a\r\nb\r\n", 12, 60, "1260a\r\n1260b\r\n"},
    {"ended by LF CR", "a\n\rb\n\r", 12, 60, "1260a\r\n1260b\r\n"},
    {"last line without end", "first\nlast", 30, print_text, "3060first\r\n3060last\r\n"},
    {"leading and trailing blank lines", "\n\n\r\nmid\r\n\n", 72, 60, "7260mid\r\n"},
    {"only line ends", "\r\n\r\n\n\r", 24, 60, ""},
    {"empty", "", 24, print_text, ""},
    {"a line of spaces", "a\n   \nb", 24, 60, "2460a\r\n2460   \r\n2460b\r\n"},
    {"8-bit bytes unchanged", "\xe9t\xe9\x01\xff", 24, 60, "2460\xe9t\xe9\x01\xff\r\n"},
    {"paper width 5", "w", 24, 5, "2405w\r\n"},
    {"paper width 7", "w", 24, 7, "2407w\r\n"},
    {"paper width 60", "w", 24, 60, "2460w\r\n"},
    {"paper width 100", "w", 24, 100, "24100w\r\n"},
    {"paper width 123", "w", 24, 123, "24123w\r\n"},
    {"paper width -5", "w", 24, -5, "24-5w\r\n"},
    {"paper width 0", "w", 24, 0, "2400w\r\n"},
};

TEST_P(Spool, EachLineBecomesOneRecord)
{
    for (const RecordCase &c : record_cases) {
        SCOPED_TRACE(c.what);
        remove_quelvane_file("print.tmp");
        // The result is 240 even where the text yields no record at all.
        EXPECT_EQ(print(c.text.c_str(), c.size, c.width), 240);
        EXPECT_EQ(spool(), c.want);  // an empty text still creates the file
    }
    // Checked once after the loop: the loop does not delete Sys.log, so a message logged by an
    // earlier case would still be there.
    EXPECT_FALSE(quelvane_file_exists("Sys.log"));
}

// Size and width belong to the call, not to the spool: both lines of the second call carry 4832,
// the calls around it keep their own, and the empty text in between adds nothing.
TEST_P(Spool, CallsAppendRecordsWithTheirOwnSizes)
{
    EXPECT_EQ(print("one", 12), 240);
    EXPECT_EQ(print("two\nthree", 48, 32), 240);
    EXPECT_EQ(print("", 24), 240);
    EXPECT_EQ(print("four", 72, 100), 240);
    EXPECT_EQ(spool(), "1260one\r\n4832two\r\n4832three\r\n72100four\r\n");
}

TEST_P(Spool, TextSizeOutOfRangeTouchesNoFile)
{
    // Sizes 12 to 72 are accepted, and the record cases use both ends. Below the range the result
    // is 242, above it 243.
    struct {
        int size, want;
    } cases[] = {{11, 242}, {0, 242}, {-12, 242}, {INT_MIN, 242},
                 {73, 243}, {100, 243}, {INT_MAX, 243}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(print("x", c.size), c.want);
        EXPECT_EQ(print("x", c.size, 60), c.want);
        EXPECT_EQ(print(nullptr, c.size), c.want);  // the size is tested first
    }
    EXPECT_FALSE(quelvane_file_exists("print.tmp"));
    EXPECT_FALSE(quelvane_file_exists("Sys.log"));
}

TEST_P(Spool, NullTextFailsWithNothingOpenedWrittenOrLogged)
{
    EXPECT_EQ(print(nullptr, 24), 255);
    EXPECT_EQ(print(nullptr, 24, 60), 255);
    EXPECT_FALSE(quelvane_file_exists("print.tmp"));
    // Second half of the test: with a spool already there, a null text must leave its bytes alone.
    write_quelvane_file("print.tmp", "1260kept\r\n");
    EXPECT_EQ(print(nullptr, 12, 5), 255);
    EXPECT_EQ(spool(), "1260kept\r\n");
    EXPECT_FALSE(quelvane_file_exists("Sys.log"));
}

TEST_P(Spool, TextOf20480BytesIsAcceptedAndOneMoreRefused)
{
    // The limit counts the text alone. This one is accepted although its record, with four digits
    // in front and CR LF behind, takes 20486 bytes.
    const std::string longest(20480, 'x');
    EXPECT_EQ(print(longest.c_str(), 24), 240);
    EXPECT_EQ(spool(), "2460" + longest + "\r\n");
    remove_quelvane_file("print.tmp");

    const std::string too_long(20481, 'x');
    EXPECT_EQ(print(too_long.c_str(), 24), 255);
    EXPECT_FALSE(quelvane_file_exists("print.tmp"));  // not even opened
    EXPECT_EQ(sys_log_messages(), Log{" len>MAX_PRINTTEXT_LEN,-1"});
}

// Spool and raw text are added up: 100 + 20381 = 20481 is refused, 100 + 20380 = 20480 is
// accepted. The six bytes the record adds are not counted, so the spool ends at 20486.
TEST_P(Spool, SpoolSizePlusTextIsBoundedTo20480)
{
    const std::string hundred(100, 's');
    write_quelvane_file("print.tmp", hundred);
    const std::string too_much(20381, 'x');
    EXPECT_EQ(print(too_much.c_str(), 24, 60), 255);
    EXPECT_EQ(spool(), hundred);
    EXPECT_EQ(sys_log_messages(), Log{" len>MAX_PRINTTEXT_LEN,-2"});

    const std::string fits(20380, 'x');
    EXPECT_EQ(print(fits.c_str(), 24, 60), 240);
    EXPECT_EQ(spool(), hundred + "2460" + fits + "\r\n");
    // Still the one message of the refused call; the accepted call logged nothing.
    EXPECT_EQ(sys_log_messages(), Log{" len>MAX_PRINTTEXT_LEN,-2"});
}

// The test weighs the raw text, not the records it makes: a spool that grew
// past the limit refuses even one byte until it is handed off.
TEST_P(Spool, SpoolGrownPastTheLimitRefusesEveryText)
{
    // The sums are chosen to pass twice and then fail. 20400 bytes become 20406 in the spool;
    // 20406 + 70 = 20476 is still within 20480, but the 245 bytes of records bring the spool to
    // 20651. From there even an empty text is over the limit.
    const std::string text(20400, 'x');
    EXPECT_EQ(print(text.c_str(), 24), 240);  // 20406 bytes in the spool
    std::string short_lines;
    for (int i = 0; i < 35; ++i)
        short_lines += "a\n";                // 70 bytes of text, 245 of records
    EXPECT_EQ(print(short_lines.c_str(), 24), 240);
    ASSERT_GT(spool().size(), 20480u);
    EXPECT_EQ(print("y", 24), 255);
    EXPECT_EQ(print("", 24), 255);
    EXPECT_EQ(sys_log_messages(),
              (Log{" len>MAX_PRINTTEXT_LEN,-2", " len>MAX_PRINTTEXT_LEN,-2"}));
}

TEST_P(Spool, SpoolThatCannotBeOpenedIsLoggedAndLeftAsItWas)
{
    write_quelvane_file("print.tmp", "1260kept\r\n");
    // Share mode 0 refuses other opens while the handle lives, so it has to be closed before
    // spool() can read the file back.
    HANDLE held = CreateFileA(quelvane_path("print.tmp").c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(print("line", 24), 255);
    CloseHandle(held);
    EXPECT_EQ(spool(), "1260kept\r\n");
    EXPECT_EQ(sys_log_messages(), Log{" print.tmp open fail"});
}

TEST_P(Spool, MissingInstallDirectoryIsNotCreated)
{
    QuelvaneAway away;
    ASSERT_TRUE(away.moved());
    EXPECT_EQ(print("line", 24), 255);
    EXPECT_EQ(GetFileAttributesA("c:\\Quelvane"), INVALID_FILE_ATTRIBUTES);  // not created
}

INSTANTIATE_BOTH_CONVENTIONS(Spool);

}  // namespace
