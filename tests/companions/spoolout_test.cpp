// SpoolOut.exe in c:\Quelvane: a job it can print leaves ~Ok.tmp and the
// receipt, one it cannot read or parse leaves ~Err.tmp and the reason.
#include <string.h>

#include <gtest/gtest.h>

#include "programs.h"
#include "rig/host.h"
#include "rig/quelvane.h"

namespace {

// The program is started directly here, without the library. Clearing the markers, the spool and
// the log first means that whatever a test finds afterwards was left by its own run.
class SpoolOut : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The directory comes first, as the files below are looked for in it.
        quelvane_make_dir();
        for (const char *name : {"~Ok.tmp", "~Err.tmp", "print.tmp", "SpoolOut.log"})
            remove_quelvane_file(name);
    }
    // Starts the program without arguments and waits for it to end; the exit code is 0 for a
    // printed job and 1 for a refused one.
    int run()
    {
        Program p(SPOOLOUT_EXE, "");
        return p.wait_exit();
    }
};

TEST_F(SpoolOut, MalformedSpoolLeavesErrMarkerAndReason)
{
    struct Case {
        const char *spool;
        const char *reason;
    } cases[] = {
        {"2460fine\r\n99xxbad size\r\n", "error: print.tmp record 2: text size '99' is not 12 to 72"},
        {"2460no line end", "error: print.tmp record 1: no CR LF at its end"},
        {nullptr, "error: cannot read print.tmp"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        // The framework calls SetUp once for the whole test, so each case calls it again;
        // otherwise the ~Err.tmp of one case would satisfy the next. It also leaves the null case
        // without a print.tmp.
        SetUp();
        if (c.spool)
            write_quelvane_file("print.tmp", c.spool);
        EXPECT_EQ(run(), 1);
        EXPECT_TRUE(quelvane_file_exists("~Err.tmp"));
        EXPECT_FALSE(quelvane_file_exists("~Ok.tmp"));
        std::string log = read_quelvane_file("SpoolOut.log").value_or("");
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
    }
}

TEST_F(SpoolOut, PrintedJobLeavesOkMarkerNamingTheReceipt)
{
    // The first record is size 48, width 10, and comes out as two rows marked [2x3]; the second is
    // size 24, width 60, and comes out plain.
    write_quelvane_file("print.tmp", "4810\xBA\xCF\xBC\xC6 TOTAL\r\n2460Thank you\r\n");
    EXPECT_EQ(run(), 0);
    EXPECT_FALSE(quelvane_file_exists("~Err.tmp"));
    std::string marker = read_quelvane_file("~Ok.tmp").value_or("");
    // This has to end the test on failure: with an empty marker the substr below would throw.
    ASSERT_EQ(marker.rfind("c:\\Quelvane\\receipts\\receipt-", 0), 0u) << marker;
    std::string name = marker.substr(strlen("c:\\Quelvane\\"));
    name.resize(name.size() - 2);  // CR LF
    EXPECT_EQ(read_quelvane_file(name).value_or(""),
              "合计   [2x3]\r\nTOTAL  [2x3]\r\nThank you\r\n");
    // The three letters of the extension give way to html, the second form of the receipt under
    // the same name.
    name.replace(name.size() - 3, 3, "html");
    EXPECT_TRUE(quelvane_file_exists(name));
}

// Every width the spool writer takes, two digits or not, prints: the width
// is read from the record's first two characters after the size.
class SpoolOutBehindTheLibrary : public BothConventions {
protected:
    void SetUp() override
    {
        ASSERT_NE(tarn_dll(), nullptr);
        ASSERT_TRUE(install_quelvane_program(SPOOLOUT_EXE, "SpoolOut.exe"));
        remove_quelvane_file("SpoolOut.log");
    }
    void TearDown() override { remove_quelvane_program("SpoolOut.exe"); }
};

TEST_P(SpoolOutBehindTheLibrary, EveryPaperWidthPrints)
{
    // In decimal these take from one to six characters, where the record has two for the width.
    for (int width : {0, -5, 100, -10, 123456, 60}) {
        SCOPED_TRACE(width);
        // A text that was not accepted leaves nothing to print, so the test stops here.
        ASSERT_EQ(call("PrintTextByPaperWidth", "Total 6.28", 24, width), 240);
        EXPECT_EQ(call("BeginPrint"), 240);
    }
    std::string log = read_quelvane_file("SpoolOut.log").value_or("");
    EXPECT_EQ(log.find("error"), std::string::npos) << log;
}

INSTANTIATE_BOTH_CONVENTIONS(SpoolOutBehindTheLibrary);

}  // namespace
