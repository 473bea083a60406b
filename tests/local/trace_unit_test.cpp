// The trace file's failures, through the platform table: a file that cannot
// be opened or written is tried again only once TRACE_RETRY_MS have passed,
// and a roll-over that cannot rename begins the file afresh.
#include <string>
#include <vector>

#include "local/trace.h"
#include "platform/platform.h"
#include "rig/quelvane.h"
#include "rig/trace_file.h"
#include "support/platform_saved.h"

#include <gtest/gtest.h>

namespace {

using Texts = std::vector<std::string>;

tarn_platform real;  // the table as the test began
unsigned long now;
int opens;
bool open_fails, write_fails;

// Time stands still unless a test changes now, so the length of a rest can be checked to the
// millisecond.
unsigned long moved_clock()
{
    return now;
}

// Counts the attempt before it may fail, so refused opens are included.
void *counted_open(const char *path)
{
    ++opens;
    return open_fails ? nullptr : real.append_open(path);
}

bool counted_write(void *file, const void *bytes, unsigned long length)
{
    return !write_fails && real.append_write(file, bytes, length);
}

class TraceUnit : public ::testing::Test {
protected:
    void SetUp() override
    {
        remove_quelvane_file(TRACE_FILE_NAME);
        remove_quelvane_file(std::string(TRACE_FILE_NAME) + ".1");
        now = 5000, opens = 0, open_fails = write_fails = false;
        // Must be copied before the entries are replaced; otherwise counted_open and counted_write
        // would call themselves through it.
        real = platform;
        platform.tick_count = moved_clock;
        platform.append_open = counted_open;
        platform.append_write = counted_write;
    }
    void TearDown() override
    {
        remove_quelvane_file("station.ini");
        // Reads the settings again with station.ini gone, so the trace has no file to write to
        // when the files are removed below.
        trace_start();
        remove_quelvane_file(TRACE_FILE_NAME);
        remove_quelvane_file(std::string(TRACE_FILE_NAME) + ".1");
    }
    static void start(unsigned long max_size = 0)
    {
        write_quelvane_file("station.ini", trace_station_ini(max_size));
        trace_start();
    }
    static Texts lines()
    {
        Texts t;
        for (const TraceLine &l : read_trace_lines(quelvane_path(TRACE_FILE_NAME)))
            t.push_back(l.body);
        return t;
    }
    platform_saved table;
};

struct RestCase {
    const char *what;
    bool open_fails, write_fails;
};

TEST_F(TraceUnit, FailedFileRestsBeforeItIsTriedAgain)
{
    const RestCase cases[] = {{"open", true, false}, {"write", false, true}};
    for (const RestCase &c : cases) {
        SCOPED_TRACE(c.what);
        start();
        // Set back after start(), so only opens caused by the texts are counted.
        opens = 0;
        open_fails = c.open_fails, write_fails = c.write_fails;
        for (int i = 0; i < 100; ++i)
            trace_text("lost");
        // The clock has not moved, so the first failure must hold off the other 99 texts without
        // another open.
        EXPECT_EQ(opens, 1);
        now += TRACE_RETRY_MS - 1;
        trace_text("lost");
        EXPECT_EQ(opens, 1);
        open_fails = write_fails = false;
        // Reaches TRACE_RETRY_MS exactly, and the next text must already be tried.
        now += 1;
        trace_text("kept");
        EXPECT_EQ(opens, 2);
        trace_text("kept too");
        EXPECT_EQ(opens, 3);  // working again: no rest
        // Texts traced during the rest are dropped, not saved up for later.
        EXPECT_EQ(lines(), (Texts{"kept", "kept too"}));
        remove_quelvane_file(TRACE_FILE_NAME);
    }
}

TEST_F(TraceUnit, RollOverThatCannotRenameBeginsTheFileAfresh)
{
    // One stamped line fits in 40 bytes but two do not, so the second text forces the roll-over.
    start(40);
    platform.file_replace = [](const char *, const char *) { return false; };
    trace_text("first");
    trace_text("second");
    EXPECT_EQ(lines(), (Texts{"second"}));
    EXPECT_FALSE(quelvane_file_exists(std::string(TRACE_FILE_NAME) + ".1"));
}

TEST_F(TraceUnit, MaxSizeThatIsNoWholeNumberIsTheDefault)
{
    // Covers an empty value, zero, a sign, trailing letters and a number too large for 32 bits.
    for (const char *value : {"", "0", "-5", "12kB", "99999999999999"}) {
        SCOPED_TRACE(value);
        write_quelvane_file("station.ini", trace_station_ini() + "max_size=" + value + "\r\n");
        trace_start();
        // Clears the lines of the previous value; without this the second round would count 6
        // instead of 3.
        remove_quelvane_file(TRACE_FILE_NAME);
        for (int i = 0; i < 3; ++i)
            trace_text("a line of some thirty bytes or so");
        EXPECT_EQ(lines().size(), 3u);  // 40 or so bytes a line: nothing rolled
        EXPECT_FALSE(quelvane_file_exists(std::string(TRACE_FILE_NAME) + ".1"));
    }
}

}  // namespace
