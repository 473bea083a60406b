// The spool writer from the static library, with the trace on and spool
// writes that can be made to fail: what each check passes to the trace and
// the log, and what a failed write leaves behind.
#include <windows.h>

#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

#include "TARN_Interface.h"
#include "platform/os.h"
#include "print/print.h"
#include "rig/quelvane.h"
#include "rig/trace_file.h"
#include "local/trace.h"

#include <gtest/gtest.h>

using Texts = std::vector<std::string>;

// What the trace file holds.
static Texts traces()
{
    Texts texts;
    for (const TraceLine &line : read_trace_lines(quelvane_path(TRACE_FILE_NAME)))
        texts.push_back(trace_entry(line.body));
    return texts;
}

// Linked in place of the library's spool writes. fail_put n makes the n-th
// write from now (0-based) hand half its bytes to the file and fail.
static int fail_put = -1;
static bool fail_close = false;

bool spool_put(FILE *f, const char *bytes, size_t length)
{
    if (fail_put == 0) {
        fail_put = -1;
        fwrite(bytes, 1, length / 2, f);
        return false;
    }
    if (fail_put > 0)
        --fail_put;
    return fwrite(bytes, 1, length, f) == length;
}

// The close flushes what was buffered, then reports failure as a full disk would.
bool spool_close(FILE *f)
{
    bool closed = fclose(f) == 0;
    return closed && !fail_close;
}

// With fail_cut the recovery cut leaves the file alone and fails.
static bool fail_cut = false;

bool spool_cut(const char *path, long size)
{
    return !fail_cut && os_truncate_file(path, (unsigned long)size);
}

// The pauses between the probe's attempts, taken over at link time
// (--wrap): the first pause runs pause_action, so the file changes exactly
// between two attempts.
static std::function<void()> pause_action;
static int pauses;

extern "C" void __real__Z11os_sleep_msj(unsigned ms);
extern "C" void __wrap__Z11os_sleep_msj(unsigned ms)
{
    ++pauses;
    std::function<void()> action;
    action.swap(pause_action);
    if (action)
        action();
    __real__Z11os_sleep_msj(ms);
}

namespace {

class SpoolUnit : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        write_quelvane_file("station.ini", trace_station_ini());
        trace_start();
    }
    static void TearDownTestSuite()
    {
        remove_quelvane_file("station.ini");
        trace_start();
        remove_quelvane_file(TRACE_FILE_NAME);
    }
    void SetUp() override
    {
        quelvane_make_dir();
        clear();
    }
    void TearDown() override { clear(); }
    static void clear()
    {
        remove_quelvane_file("print.tmp");
        remove_quelvane_file("Sys.log");
        remove_quelvane_file(TRACE_FILE_NAME);
        fail_put = -1;
        fail_close = false;
        fail_cut = false;
    }
    static std::string spool() { return read_quelvane_file("print.tmp").value_or("<missing>"); }
};

TEST_F(SpoolUnit, EachOutcomeTracesAndLogsItsTexts)
{
    const std::string too_long(MAX_PRINTTEXT_LEN + 1, 'x');
    const std::string fills(MAX_PRINTTEXT_LEN - 9, 'x');
    struct {
        const char *what;
        const char *spool_before;  // nullptr: no spool file
        const char *text;
        int size, result;
        Texts trace, log;
    } cases[] = {
        {"size low", nullptr, "x", 11, 242, {}, {}},
        {"size high", nullptr, "x", 73, 243, {}, {}},
        {"null text", nullptr, nullptr, 24, 255, {}, {}},
        {"text too long", nullptr, too_long.c_str(), 24, 255, {}, {" len>MAX_PRINTTEXT_LEN,-1"}},
        {"spool plus text too long", "1260kept\r\n", fills.c_str(), 24, 255,
         {"PrintTextByPaperWidth err1"}, {" len>MAX_PRINTTEXT_LEN,-2"}},
        {"success", nullptr, "x", 24, 240, {"PrintTextByPaperWidth ok"}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        clear();
        if (c.spool_before)
            write_quelvane_file("print.tmp", c.spool_before);
        EXPECT_EQ(PrintTextByPaperWidth(c.text, c.size, 60), c.result);
        EXPECT_EQ(traces(), c.trace);
        EXPECT_EQ(sys_log_messages(), c.log);
        if (c.result != 240) {
            EXPECT_EQ(spool(), c.spool_before ? c.spool_before : "<missing>");
        }
    }
}

TEST_F(SpoolUnit, SpoolThatCannotBeOpenedTracesWithoutTheLeadingSpace)
{
    HANDLE held = CreateFileA(quelvane_path("print.tmp").c_str(), GENERIC_READ, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(PrintText("x", 24), 255);
    CloseHandle(held);
    EXPECT_EQ(traces(), Texts{"print.tmp open fail"});
    EXPECT_EQ(sys_log_messages(), Texts{" print.tmp open fail"});
}

// Records reach the file a chunk of up to 32 KiB at a time: three short
// lines are one write; 10240 one-byte lines (71680 bytes of records) are three.
TEST_F(SpoolUnit, FailedWriteOrCloseLeavesTheSpoolAsItWas)
{
    struct {
        const char *what;
        const char *spool_before;
        int put;
        bool close;
    } cases[] = {
        {"the only write", "1260kept\r\n", 0, false},
        {"close", "1260kept\r\n", -1, true},
        {"into a new spool", nullptr, 0, false},
        {"close of a new spool", nullptr, -1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        clear();
        if (c.spool_before)
            write_quelvane_file("print.tmp", c.spool_before);
        fail_put = c.put;
        fail_close = c.close;
        EXPECT_EQ(PrintTextByPaperWidth("first line\nsecond line\r\nthird line", 24, 60), 255);
        EXPECT_EQ(spool(), c.spool_before ? c.spool_before : "");
        EXPECT_EQ(sys_log_messages(), Texts{" print.tmp write fail"});
        EXPECT_EQ(traces(), Texts{"print.tmp write fail"});
    }
}

TEST_F(SpoolUnit, FailedCutBackIsLoggedAfterTheWriteFailure)
{
    write_quelvane_file("print.tmp", "1260kept\r\n");
    fail_put = 0;
    fail_cut = true;
    EXPECT_EQ(PrintText("one line", 24), 255);
    EXPECT_EQ(sys_log_messages(), (Texts{" print.tmp write fail", " print.tmp restore fail"}));
    EXPECT_EQ(traces(), (Texts{"print.tmp write fail", "print.tmp restore fail"}));
    // The half record the failed write left is still there: nothing else cut it.
    EXPECT_EQ(spool(), "1260kept\r\n2460one");
}

TEST_F(SpoolUnit, FailedLaterChunkTakesTheEarlierChunksBackOut)
{
    std::string many_lines;
    for (int i = 0; i < MAX_PRINTTEXT_LEN / 2; ++i)
        many_lines += "a\n";
    for (int put : {1, 2}) {
        SCOPED_TRACE(put);
        clear();
        write_quelvane_file("print.tmp", "1260kept\r\n");
        fail_put = put;
        EXPECT_EQ(PrintText(many_lines.c_str(), 24), 255);
        EXPECT_EQ(spool(), "1260kept\r\n");
    }
    clear();
    EXPECT_EQ(PrintText(many_lines.c_str(), 24), 240);  // and without a failure, all of it
    std::string records;
    for (int i = 0; i < MAX_PRINTTEXT_LEN / 2; ++i)
        records += "2460a\r\n";
    EXPECT_EQ(spool(), records);
}

TEST_F(SpoolUnit, NextCallAfterAFailedWriteAppendsToTheRestoredSpool)
{
    write_quelvane_file("print.tmp", "1260kept\r\n");
    fail_put = 0;
    EXPECT_EQ(PrintText("lost\nlost too", 24), 255);
    EXPECT_EQ(PrintText("next", 24), 240);
    EXPECT_EQ(spool(), "1260kept\r\n2460next\r\n");
}

TEST_F(SpoolUnit, FileSizeByReadingCountsEveryByte)
{
    EXPECT_EQ(file_size_by_reading("c:\\Quelvane\\print.tmp"), 0);  // missing
    const std::string contents[] = {"", "a", std::string("\r\n\0\x1a\xff", 5),
                                    std::string(20481, '\n')};
    for (const std::string &bytes : contents) {
        write_quelvane_file("print.tmp", bytes);
        EXPECT_EQ(file_size_by_reading("c:\\Quelvane\\print.tmp"), (long)bytes.size());
    }
}

TEST(ProbeFile, MissingFileWithoutWaitFailsAtOnce)
{
    remove_quelvane_file("~Ok.tmp");
    DWORD start = GetTickCount();
    EXPECT_FALSE(probe_file("c:\\Quelvane\\~Ok.tmp", false));
    EXPECT_LT(GetTickCount() - start, 1000u);  // no 20 s of retries
}

TEST(ProbeFile, PresentFileIsFoundAndLeftUnread)
{
    write_quelvane_file("~Ok.tmp", "marker");
    EXPECT_TRUE(probe_file("c:\\Quelvane\\~Ok.tmp", false));
    EXPECT_EQ(read_quelvane_file("~Ok.tmp"), "marker");
    remove_quelvane_file("~Ok.tmp");
}

TEST(ProbeFile, SharingViolationIsRetriedEvenWithoutWait)
{
    write_quelvane_file("~Ok.tmp", "");
    HANDLE held = CreateFileA(quelvane_path("~Ok.tmp").c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    pause_action = [held] { CloseHandle(held); };  // after the first refused open
    pauses = 0;
    EXPECT_TRUE(probe_file("c:\\Quelvane\\~Ok.tmp", false));
    EXPECT_EQ(pauses, 1);
    remove_quelvane_file("~Ok.tmp");
}

TEST(ProbeFile, WaitRetriesAMissingFile)
{
    remove_quelvane_file("SpoolOut.exe");
    pause_action = [] { write_quelvane_file("SpoolOut.exe", ""); };
    pauses = 0;
    EXPECT_TRUE(probe_file("c:\\Quelvane\\SpoolOut.exe", true));
    EXPECT_EQ(pauses, 1);
    remove_quelvane_file("SpoolOut.exe");
}

}  // namespace
