// The system log, written directly through write_sys_log into the real
// c:\Quelvane of the prefix.
#include <windows.h>

#include <time.h>

#include <string>

#include "local/sys_log.h"
#include "rig/quelvane.h"

#include <gtest/gtest.h>

namespace {

// Checks the stamp format alone, from fixed times, and then whole entries as write_sys_log leaves
// them in Sys.log. An entry is a 24-character stamp, CR LF, the message, CR LF, and the sizes and
// offsets in the tests are sums of these parts. All file tests share the one log, so the fixture
// removes it before and after each. Fields here count as in struct tm, with month 0 for January
// and weekday 0 for Sunday, except that the year is written in full.
struct StampCase {
    int year, month, day, weekday, hour, minute, second;
    const char *want;
};

// The rows cover all seven weekdays. Days below 10 get a zero, "Apr 05", where asctime would pad
// with a blank.
const StampCase stamp_cases[] = {
    {2011, 3, 5, 2, 9, 5, 3, "Tue Apr 05 09:05:03 2011"},
    {1999, 11, 31, 5, 23, 59, 59, "Fri Dec 31 23:59:59 1999"},
    {2026, 0, 1, 4, 0, 0, 0, "Thu Jan 01 00:00:00 2026"},
    {2026, 1, 9, 1, 12, 30, 7, "Mon Feb 09 12:30:07 2026"},
    {2026, 4, 10, 0, 1, 2, 3, "Sun May 10 01:02:03 2026"},
    {2026, 6, 15, 3, 18, 0, 45, "Wed Jul 15 18:00:45 2026"},
    {2026, 9, 31, 6, 10, 10, 10, "Sat Oct 31 10:10:10 2026"},
};

TEST(LogStamp, ZeroPaddedFieldsInAscTimeOrder)
{
    for (const StampCase &c : stamp_cases) {
        struct tm t = {};
        // tm_year counts from 1900: 2011 is stored as 111.
        t.tm_year = c.year - 1900;
        t.tm_mon = c.month;
        t.tm_mday = c.day;
        t.tm_wday = c.weekday;
        t.tm_hour = c.hour;
        t.tm_min = c.minute;
        t.tm_sec = c.second;
        char out[LOG_STAMP_LENGTH + 1];
        format_log_stamp(out, &t);
        EXPECT_STREQ(out, c.want);
    }
}

// The stamp of the current local time, made by the C library's own formatter.
std::string stamp_now()
{
    time_t now = time(nullptr);
    char out[64];
    strftime(out, sizeof out, "%a %b %d %H:%M:%S %Y", localtime(&now));
    return out;
}

class SysLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The directory has to exist first, since write_sys_log does not create it.
        quelvane_make_dir();
        remove_quelvane_file("Sys.log");
    }
    void TearDown() override { remove_quelvane_file("Sys.log"); }
};

TEST_F(SysLog, FirstEntryIsTheLocalTimeStampThenTheMessage)
{
    // The second may change during the write, so the stamp may match the time before or after it.
    std::string before = stamp_now();
    write_sys_log(" print fail");
    std::string after = stamp_now();
    std::string log = read_quelvane_file("Sys.log").value_or("");
    // 24 for the stamp, 2 for CR LF, 11 for the message and 2 for the last CR LF.
    ASSERT_EQ(log.size(), 39u) << log;
    std::string stamp = log.substr(0, LOG_STAMP_LENGTH);
    EXPECT_TRUE(stamp == before || stamp == after) << stamp << " / " << before;
    EXPECT_EQ(log.substr(LOG_STAMP_LENGTH), "\r\n print fail\r\n");
}

TEST_F(SysLog, MessageIsStoredByteForByte)
{
    // Text-mode output would turn the lone \n into \r\n, and text-mode input could stop at \x1a.
    const std::string messages[] = {"", "a\nb\rc", "\xe9\xff\x1a end", "LastError=32"};
    for (const std::string &message : messages) {
        SCOPED_TRACE(message);
        remove_quelvane_file("Sys.log");
        write_sys_log(message.c_str());
        std::string log = read_quelvane_file("Sys.log").value_or("");
        ASSERT_EQ(log.size(), LOG_STAMP_LENGTH + 4 + message.size());
        EXPECT_EQ(log.substr(LOG_STAMP_LENGTH), "\r\n" + message + "\r\n");
    }
}

TEST_F(SysLog, EntriesAreAppended)
{
    write_quelvane_file("Sys.log", "earlier\r\n");
    write_sys_log("one");
    write_sys_log("two");
    std::string log = read_quelvane_file("Sys.log").value_or("");
    // Each entry adds 24 + 2 + 3 + 2 = 31 bytes to the 9 already there, 71 in all.
    ASSERT_EQ(log.size(), 9 + 2 * (LOG_STAMP_LENGTH + 7u));
    EXPECT_EQ(log.substr(0, 9), "earlier\r\n");
    EXPECT_EQ(log.substr(9 + LOG_STAMP_LENGTH, 7), "\r\none\r\n");
    EXPECT_EQ(log.substr(9 + 2 * LOG_STAMP_LENGTH + 7), "\r\ntwo\r\n");
}

TEST_F(SysLog, FileLargerThan4MiBStartsAfresh)
{
    // A file of exactly the limit is kept. The size is checked before the write without counting
    // the new entry, so the log can end up one entry over the limit.
    struct {
        size_t size;
        bool kept;
    } cases[] = {{SYS_LOG_LIMIT, true}, {SYS_LOG_LIMIT + 1, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        const std::string old(c.size, 'x');
        write_quelvane_file("Sys.log", old);
        write_sys_log("entry");
        std::string log = read_quelvane_file("Sys.log").value_or("");
        size_t kept = c.kept ? c.size : 0;
        ASSERT_EQ(log.size(), kept + LOG_STAMP_LENGTH + 9);
        // Compared this way, a mismatch does not print two strings of 4 MiB.
        EXPECT_TRUE(log.compare(0, kept, old, 0, kept) == 0);
        EXPECT_EQ(log.substr(kept + LOG_STAMP_LENGTH), "\r\nentry\r\n");
    }
    // The kept file has now grown past the limit: the next entry restarts it.
    write_quelvane_file("Sys.log", std::string(SYS_LOG_LIMIT, 'x'));
    write_sys_log("kept");
    write_sys_log("fresh");
    std::string log = read_quelvane_file("Sys.log").value_or("");
    ASSERT_EQ(log.size(), LOG_STAMP_LENGTH + 9u);
    EXPECT_EQ(log.substr(LOG_STAMP_LENGTH), "\r\nfresh\r\n");
}

TEST_F(SysLog, FileThatCannotBeOpenedLosesTheEntrySilently)
{
    write_quelvane_file("Sys.log", "held");
    // Share mode 0 makes every other open fail while this handle is held.
    HANDLE held = CreateFileA(quelvane_path("Sys.log").c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    write_sys_log("lost");
    // Must come before the read below, which the held handle would block as well.
    CloseHandle(held);
    EXPECT_EQ(read_quelvane_file("Sys.log"), "held");
}

TEST_F(SysLog, MissingInstallDirectoryIsNotCreated)
{
    QuelvaneAway away;
    // With the directory still in place, the check at the end would say nothing about the write.
    ASSERT_TRUE(away.moved());
    write_sys_log("lost");
    EXPECT_EQ(GetFileAttributesA("c:\\Quelvane"), INVALID_FILE_ATTRIBUTES);  // not created
}

}  // namespace
