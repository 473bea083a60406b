// The spool writer from the static library, with a recording trace listener
// and spool writes that can be made to fail: what each check passes to the trace
// and the log, and what a failed write leaves behind.
#include <windows.h>

#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

#include "TARN_Interface.h"
#include "platform/platform.h"
#include "print/print.h"
#include "rig/quelvane.h"
#include "local/trace.h"
#include "support/doubles.h"
#include "support/platform_saved.h"

#include <gtest/gtest.h>

using Texts = std::vector<std::string>;

// What the listener has heard since the last SpoolUnit::clear(), in order.
static Texts traces;
static void record_trace(const char *text, int length)
{
    // A length of 0 means the text ends at its NUL; otherwise exactly length bytes are taken.
    traces.push_back(length == 0 ? std::string(text) : std::string(text, length));
}

// The pauses between the probe's attempts go through the test: the first
// pause runs pause_action, so the file changes exactly between two attempts.
static std::function<void()> pause_action;
// Attempts made by the probe are one more than this when the last attempt succeeds.
// ProbeFile::SetUp sets it back to 0.
static int pauses;
static void (*real_sleep_ms)(unsigned);

static void counted_sleep_ms(unsigned ms)
{
    // Swapping empties pause_action before it runs, so it runs in one pause only and later pauses
    // just sleep. The file is changed before the real sleep, which means the next attempt already
    // sees the change.
    ++pauses;
    std::function<void()> action;
    action.swap(pause_action);
    if (action)
        action();
    real_sleep_ms(ms);
}

namespace {

// Calls the library directly with the file faults installed. clear() runs before and after each
// test, and also between the cases of a table, so that neither files, traces nor an armed fault
// carry over.
class SpoolUnit : public ::testing::Test {
protected:
    void SetUp() override
    {
        quelvane_make_dir();
        use_failing_files();
        trace_listener = record_trace;
        clear();
    }
    void TearDown() override
    {
        clear();
        // Unhooked after the test so that calls made outside this fixture no longer add to traces.
        trace_listener = nullptr;
    }
    static void clear()
    {
        remove_quelvane_file("print.tmp");
        remove_quelvane_file("Sys.log");
        traces.clear();
        // A default plan takes back whatever fault the previous case set.
        file_faults = file_fault_plan();
    }
    static std::string spool() { return read_quelvane_file("print.tmp").value_or("<missing>"); }
    platform_saved table;
};

// The probe's tests, with the pauses counted.
class ProbeFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The real function has to be saved before it is replaced; the other way round
        // counted_sleep_ms would call itself without end.
        real_sleep_ms = platform.sleep_ms;
        platform.sleep_ms = counted_sleep_ms;
        pauses = 0;
    }
    platform_saved table;
};

TEST_F(SpoolUnit, EachOutcomeTracesAndLogsItsTexts)
{
    const std::string too_long(MAX_PRINTTEXT_LEN + 1, 'x');
    // The kept record is 10 bytes long, so 10 + (MAX_PRINTTEXT_LEN - 9) is one byte over the
    // limit, though the text alone would fit.
    const std::string fills(MAX_PRINTTEXT_LEN - 9, 'x');
    struct {
        const char *what;
        const char *spool_before;  // nullptr: no spool file
        const char *text;
        int size, result;
        // Log and trace differ: a text too long by itself is logged but not traced, success is
        // traced but not logged, and a wrong size or null text leaves neither.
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
        EXPECT_EQ(traces, c.trace);
        EXPECT_EQ(sys_log_messages(), c.log);
        // A refused call must leave the spool as it was, including not creating one. Success is
        // left out because it does change the spool.
        if (c.result != 240) {
            EXPECT_EQ(spool(), c.spool_before ? c.spool_before : "<missing>");
        }
    }
}

TEST_F(SpoolUnit, SpoolThatCannotBeOpenedTracesWithoutTheLeadingSpace)
{
    // CREATE_ALWAYS makes an empty spool and share mode 0 keeps it locked, so the writer finds the
    // file but cannot open it.
    HANDLE held = CreateFileA(quelvane_path("print.tmp").c_str(), GENERIC_READ, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(PrintText("x", 24), 255);
    CloseHandle(held);
    EXPECT_EQ(traces, Texts{"print.tmp open fail"});
    EXPECT_EQ(sys_log_messages(), Texts{" print.tmp open fail"});
}

// Records reach the file a chunk of up to 32 KiB at a time: three short
// lines are one write; 10240 one-byte lines (71680 bytes of records) are three.
TEST_F(SpoolUnit, FailedWriteOrCloseLeavesTheSpoolAsItWas)
{
    struct {
        const char *what;
        const char *spool_before;
        // Number of the write that fails, counted from 0; -1 lets the writes through, so that the
        // close is what fails.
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
        file_faults.write = c.put;
        file_faults.close = c.close;
        EXPECT_EQ(PrintTextByPaperWidth("first line\nsecond line\r\nthird line", 24, 60), 255);
        // A spool created by the failed call is cut back to empty but not deleted, hence "" and
        // not "<missing>".
        EXPECT_EQ(spool(), c.spool_before ? c.spool_before : "");
        EXPECT_EQ(sys_log_messages(), Texts{" print.tmp write fail"});
        EXPECT_EQ(traces, Texts{"print.tmp write fail"});
    }
}

TEST_F(SpoolUnit, FailedCutBackIsLoggedAfterTheWriteFailure)
{
    write_quelvane_file("print.tmp", "1260kept\r\n");
    file_faults.write = 0;
    file_faults.truncate = true;
    EXPECT_EQ(PrintText("one line", 24), 255);
    EXPECT_EQ(sys_log_messages(), (Texts{" print.tmp write fail", " print.tmp restore fail"}));
    EXPECT_EQ(traces, (Texts{"print.tmp write fail", "print.tmp restore fail"}));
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
        file_faults.write = put;
        EXPECT_EQ(PrintText(many_lines.c_str(), 24), 255);
        EXPECT_EQ(spool(), "1260kept\r\n");
    }
    // Drops both the spool and the write fault. The text is MAX_PRINTTEXT_LEN bytes long by
    // itself, which is accepted when nothing is in the spool yet, and its records of 7 bytes take
    // far more room than the text.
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
    file_faults.write = 0;
    EXPECT_EQ(PrintText("lost\nlost too", 24), 255);
    // The fault plan is not reset between the two calls: it fails one write, and the next call's
    // write goes through.
    EXPECT_EQ(PrintText("next", 24), 240);
    EXPECT_EQ(spool(), "1260kept\r\n2460next\r\n");
}

TEST_F(SpoolUnit, FileSizeByReadingCountsEveryByte)
{
    EXPECT_EQ(file_size_by_reading("c:\\Quelvane\\print.tmp"), 0);  // missing
    // These bytes would upset a text-mode read, which turns CR LF into one character and stops at
    // 0x1a. The explicit length 5 is needed because of the NUL inside the string. The last entry
    // is one byte more than the spool limit.
    const std::string contents[] = {"", "a", std::string("\r\n\0\x1a\xff", 5),
                                    std::string(20481, '\n')};
    for (const std::string &bytes : contents) {
        write_quelvane_file("print.tmp", bytes);
        EXPECT_EQ(file_size_by_reading("c:\\Quelvane\\print.tmp"), (long)bytes.size());
    }
}

TEST_F(ProbeFile, MissingFileWithoutWaitFailsAtOnce)
{
    remove_quelvane_file("~Ok.tmp");
    DWORD start = GetTickCount();
    EXPECT_FALSE(probe_file("c:\\Quelvane\\~Ok.tmp", false));
    // The unsigned subtraction stays right even if the tick count wraps to 0 during the probe.
    EXPECT_LT(GetTickCount() - start, 1000u);  // no 20 s of retries
}

TEST_F(ProbeFile, PresentFileIsFoundAndLeftUnread)
{
    write_quelvane_file("~Ok.tmp", "marker");
    EXPECT_TRUE(probe_file("c:\\Quelvane\\~Ok.tmp", false));
    // The probe must neither empty nor rewrite the marker it finds.
    EXPECT_EQ(read_quelvane_file("~Ok.tmp"), "marker");
    remove_quelvane_file("~Ok.tmp");
}

TEST_F(ProbeFile, SharingViolationIsRetriedEvenWithoutWait)
{
    write_quelvane_file("~Ok.tmp", "");
    // While this handle is open with share mode 0, an open by the probe fails with a sharing
    // violation, which is not the same as a missing file.
    HANDLE held = CreateFileA(quelvane_path("~Ok.tmp").c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    pause_action = [held] { CloseHandle(held); };  // after the first refused open
    EXPECT_TRUE(probe_file("c:\\Quelvane\\~Ok.tmp", false));
    // One refused attempt, one pause in which the handle is closed, then an attempt that succeeds.
    EXPECT_EQ(pauses, 1);
    remove_quelvane_file("~Ok.tmp");
}

TEST_F(ProbeFile, WaitRetriesAMissingFile)
{
    remove_quelvane_file("SpoolOut.exe");
    // The file is absent at the first attempt and appears in the first pause, so the second
    // attempt finds it.
    pause_action = [] { write_quelvane_file("SpoolOut.exe", ""); };
    EXPECT_TRUE(probe_file("c:\\Quelvane\\SpoolOut.exe", true));
    EXPECT_EQ(pauses, 1);
    remove_quelvane_file("SpoolOut.exe");
}

}  // namespace
