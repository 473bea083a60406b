// SpoolOut.exe and DrawerKick.exe in c:\Quelvane, pointed by station.ini at
// a virtual ESC/POS printer on a loopback port: the bytes they send, what
// the paper shows, and how they fail when the printer cannot print.
#include <string.h>

#include <algorithm>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "escpos/station.h"
#include "escpos/transport.h"
#include "programs.h"
#include "rig/host.h"
#include "rig/quelvane.h"
#include "virtual_printer.h"

namespace {

using V = std::vector<std::string>;

template <size_t N>
std::string bytes(const char (&s)[N])  // a literal with its NUL bytes, without the last
{
    return std::string(s, N - 1);
}

const std::string STATUS_QUERIES = bytes("\x10\x04\x01\x10\x04\x02\x10\x04\x04");

// The sending loop against a printer of a fake clock: the time-out bounds
// the whole job, so a printer that keeps taking a little before each wait
// runs out cannot hold the job for longer.
TEST(PrinterSend, TheTimeOutBoundsTheWholeJobNotEachWait)
{
    struct Case {
        const char *printer;
        long per_wait;  // bytes taken per call; -1 fails the call
        int wait_used;  // of each wait, in ms (0: all of it)
        bool sent;
        const char *error;
        int calls;
    } cases[] = {
        {"one byte per 100 ms", 1, 100, false, "the printer took 10 of 100 bytes in 1000 ms", 10},
        {"takes nothing", 0, 0, false, "the printer took 0 of 100 bytes in 1000 ms", 1},
        {"takes all at once", 100, 5, true, "", 1},
        {"ten bytes per 50 ms", 10, 50, true, "", 10},
        {"fails", -1, 5, false, "sending: connection reset by the printer", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.printer);
        unsigned long clock = 5000;
        int calls = 0;
        SendSome printer = [&](const char *, size_t size, int wait_ms, std::string &error) -> long {
            ++calls;
            EXPECT_LE(wait_ms, 1000 - (int)(clock - 5000));  // never past the job's end
            clock += c.wait_used ? (unsigned long)c.wait_used : (unsigned long)wait_ms;
            if (c.per_wait < 0)
                error = "sending: connection reset by the printer";
            return c.per_wait < 0 ? -1 : (long)std::min(size, (size_t)c.per_wait);
        };
        std::string error;
        EXPECT_EQ(send_within(std::string(100, 'x'), 1000, printer, [&] { return clock; }, error),
                  c.sent);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(calls, c.calls);
        EXPECT_LE(clock - 5000, 1000u);
    }
}

class Printer : public ::testing::Test {
protected:
    void SetUp() override
    {
        quelvane_make_dir();
        for (const char *name : {"~Ok.tmp", "~Err.tmp", "print.tmp", "SpoolOut.log",
                                 "DrawerKick.log", "station.ini", "printer.bin", "Sys.log"})
            remove_quelvane_file(name);
    }
    void TearDown() override
    {
        // Every other test of the station expects no station.ini.
        remove_quelvane_file("station.ini");
        remove_quelvane_file("printer.bin");
    }
    std::string tcp(const VirtualPrinter &p) { return "tcp:127.0.0.1:" + std::to_string(p.port()); }
    // station.ini with [printer] output= and further lines.
    void station(const std::string &output, const std::string &more = "")
    {
        write_quelvane_file("station.ini", "[printer]\r\noutput=" + output + "\r\n" + more);
    }
    int run(const char *exe)
    {
        Program p(exe, "");
        return p.wait_exit(20000);
    }
    int spoolout(const std::string &spool)
    {
        write_quelvane_file("print.tmp", spool);
        return run(SPOOLOUT_EXE);
    }
    std::string log(const char *name) { return read_quelvane_file(name).value_or(""); }
    std::string preview()
    {
        std::string marker = read_quelvane_file("~Ok.tmp").value_or("");
        if (marker.size() < strlen("c:\\Quelvane\\") + 2)
            return "(no ~Ok.tmp)";
        std::string name = marker.substr(strlen("c:\\Quelvane\\"));
        name.resize(name.size() - 2);
        return read_quelvane_file(name).value_or("(no preview)");
    }
    // The printer's paper as the text journal shows it: a row larger than
    // the normal 1x2 ends with its multipliers.
    std::string journal(VirtualPrinter &p)
    {
        std::string paper = p.paper_text(), out;
        size_t at = 0;
        for (const PaperRow &r : p.rows()) {
            size_t end = paper.find("\r\n", at);
            if (r.fed || end == std::string::npos)
                continue;
            out += paper.substr(at, end - at);
            if (r.width > 1 || r.height > 2)
                out += "  [" + std::to_string(r.width) + "x" + std::to_string(r.height) + "]";
            out += "\r\n";
            at = end + 2;
        }
        return out;
    }
    void expect_refused(VirtualPrinter &p, const std::string &reason)
    {
        EXPECT_TRUE(quelvane_file_exists("~Err.tmp"));
        EXPECT_FALSE(quelvane_file_exists("~Ok.tmp"));
        EXPECT_NE(log("SpoolOut.log").find("error: " + tcp(p) + ": " + reason), std::string::npos)
            << log("SpoolOut.log");
        EXPECT_EQ(p.paper_text(), "");
    }
};

const std::string SHORT_SALE = "4860\xCA\xD5\xD2\xF8 SHOP\r\n"  // 收银 at 2x3
                               "2460Apples  3.08\r\n"
                               "3660\xBA\xCF\xBC\xC6 TOTAL 3.08\r\n";  // 合计 at 2x2

const std::string SHORT_SALE_JOB = bytes("\x1B@\x1C&"
                                        "\x1D!\x12\xCA\xD5\xD2\xF8 SHOP\n"
                                        "\x1D!\x01" "Apples  3.08\n"
                                        "\x1D!\x11\xBA\xCF\xBC\xC6 TOTAL 3.08\n"
                                        "\x1D!\x00\x1B" "d\x04\x1DV\x00");

TEST_F(Printer, ShortSaleGoesOutAsTheseExactBytes)
{
    VirtualPrinter p;
    station(tcp(p));
    EXPECT_EQ(spoolout(SHORT_SALE), 0);
    ASSERT_TRUE(p.wait_closed(1));
    EXPECT_EQ(p.received(), STATUS_QUERIES + SHORT_SALE_JOB);
    EXPECT_EQ(p.paper_text(), "收银 SHOP\r\nApples  3.08\r\n合计 TOTAL 3.08\r\n");
    EXPECT_EQ(p.cuts(), V{"full"});
    EXPECT_NE(log("SpoolOut.log").find("printed 3 records on " + tcp(p) + ": c:\\Quelvane\\receipts\\"),
              std::string::npos)
        << log("SpoolOut.log");
    EXPECT_EQ(preview(), journal(p));
}

// A technician's test receipt: tarnctl calls the lines and BeginPrint in
// one process, and the printer gets the job that a host's own calls give.
class TarnctlReceipt : public Printer {
protected:
    void SetUp() override
    {
        Printer::SetUp();
        ASSERT_TRUE(install_quelvane_program(SPOOLOUT_EXE, "SpoolOut.exe"));
    }
    void TearDown() override
    {
        remove_quelvane_program("SpoolOut.exe");
        Printer::TearDown();
    }
    // tarnctl's exit code; what it printed goes to out.
    int tarnctl(const std::string &arguments, std::string &out)
    {
        std::string output = temp_file("tarnctl.out", "");
        int code;
        {
            Program p(TARNCTL_EXE, "--dll " TARN_DLL_PATH " " + arguments, output);
            code = p.wait_exit(30000);
        }
        out = read_whole_file(output).value_or("");
        return code;
    }
};

TEST_F(TarnctlReceipt, LinesAndBeginPrintInOneRunReachThePrinterAsAHostsCallsDo)
{
    std::string received_from_host;
    {
        VirtualPrinter p;
        station(tcp(p));
        ASSERT_NE(tarn_dll(), nullptr);
        ASSERT_EQ(call(Conv::Cdecl, "PrintText", "Total 12.34", 24), 240);
        ASSERT_EQ(call(Conv::Cdecl, "PrintText", "\xBA\xCF\xBC\xC6 OK", 48), 240);
        ASSERT_EQ(call(Conv::Cdecl, "BeginPrint"), 240);
        ASSERT_TRUE(p.wait_closed(1));
        received_from_host = p.received();
    }
    SetUp();
    VirtualPrinter p;
    station(tcp(p));
    std::string out;
    EXPECT_EQ(tarnctl("PrintText \"Total 12.34\" 24 -- PrintText \"\\xBA\\xCF\\xBC\\xC6 OK\" 48 "
                      "-- BeginPrint",
                      out),
              0)
        << out;
    ASSERT_TRUE(p.wait_closed(1));
    EXPECT_EQ(p.received(), received_from_host);
    EXPECT_EQ(p.paper_text(), "Total 12.34\r\n合计 OK\r\n");
    EXPECT_EQ(out, "PrintText -> 240 RC_OK\r\nPrintText -> 240 RC_OK\r\nBeginPrint -> 240 RC_OK\r\n");
}

// A step that fails stops the run, and a mistyped step is found before
// anything is called: no half receipt either way.
TEST_F(TarnctlReceipt, AFailedOrMistypedStepLeavesTheRestUncalled)
{
    struct Case {
        const char *arguments;
        int code;
        const char *out;
    } cases[] = {
        {"PrintText Total 99 -- BeginPrint", 1,
         "PrintText -> 243 RC_SIZE_HIGH: text size above 72\r\n"
         "tarnctl: stopped after PrintText; the operations after it were not called\r\n"},
        {"PrintText Total 24 -- BeginPrnt", 2,
         "tarnctl: no operation BeginPrnt (tarnctl --help lists them)\r\n"},
        {"PrintText Total 24 -- BeginPrint 1", 2, "usage: tarnctl BeginPrint \r\n"},
        {"PrintText Total 24 --", 2, "usage: tarnctl"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments);
        SetUp();
        VirtualPrinter p;
        station(tcp(p));
        std::string out;
        EXPECT_EQ(tarnctl(c.arguments, out), c.code);
        EXPECT_EQ(out.rfind(c.out, 0), 0u) << out;
        EXPECT_FALSE(quelvane_file_exists("print.tmp"));
        EXPECT_FALSE(p.wait_closed(1, 300));
        EXPECT_EQ(p.connections(), 0);
    }
}

TEST_F(Printer, ChineseTextInChineseModeAndQuestionMarksInAscii)
{
    struct Case {
        const char *encoding, *mode, *paper;
    } cases[] = {
        {"gb18030", "FS &", "合计 TOTAL 3.08\r\n"},
        {"ascii", "FS .", "???? TOTAL 3.08\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.encoding);
        SetUp();
        VirtualPrinter p;
        station(tcp(p), std::string("encoding=") + c.encoding + "\r\n");
        EXPECT_EQ(spoolout("2460\xBA\xCF\xBC\xC6 TOTAL 3.08\r\n"), 0);
        ASSERT_TRUE(p.wait_closed(1));
        V commands = p.commands();
        ASSERT_GE(commands.size(), 5u);
        EXPECT_EQ(commands[4], c.mode);  // after the three queries and ESC @
        EXPECT_EQ(p.paper_text(), c.paper);
        EXPECT_EQ(preview(), c.paper);
    }
}

// The four-byte codes of GB18030 reach the printer as they are, under
// encoding=gb18030, instead of as "?0?0".
TEST_F(Printer, FourByteGb18030CodesPrintUnderGb18030)
{
    struct Case {
        const char *encoding, *paper;
    } cases[] = {
        {"gb18030", "𠀀 ¥ 合计\r\n"},
        {"ascii", "?2?6 ?0?6 ????\r\n"},
    };
    const std::string line = "\x95\x32\x82\x36 \x81\x30\x84\x36 \xBA\xCF\xBC\xC6";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.encoding);
        SetUp();
        VirtualPrinter p;
        station(tcp(p), std::string("encoding=") + c.encoding + "\r\n");
        EXPECT_EQ(spoolout("2460" + line + "\r\n"), 0);
        ASSERT_TRUE(p.wait_closed(1));
        EXPECT_EQ(p.paper_text(), c.paper);
        EXPECT_EQ(preview(), c.paper);
        if (std::string(c.encoding) == "gb18030") {
            EXPECT_NE(p.received().find(line + "\n"), std::string::npos);
        }
    }
}

TEST_F(Printer, TextSizesPrintAtTheTablesMultipliers)
{
    VirtualPrinter p;
    station(tcp(p));
    struct Case {
        int size, width, height;
    } cases[] = {{12, 1, 1}, {16, 1, 1}, {24, 1, 2}, {32, 2, 2}, {36, 2, 2},
                 {48, 2, 3}, {56, 3, 3}, {72, 4, 4}};
    std::string spool;
    for (const Case &c : cases)
        spool += std::to_string(c.size) + "60size " + std::to_string(c.size) + "\r\n";
    EXPECT_EQ(spoolout(spool), 0);
    ASSERT_TRUE(p.wait_closed(1));
    std::vector<PaperRow> rows;
    for (const PaperRow &r : p.rows())
        if (!r.fed)
            rows.push_back(r);
    ASSERT_EQ(rows.size(), std::size(cases));
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].bytes, "size " + std::to_string(cases[i].size));
        EXPECT_EQ(rows[i].width, cases[i].width) << cases[i].size;
        EXPECT_EQ(rows[i].height, cases[i].height) << cases[i].size;
    }
}

TEST_F(Printer, FeedAndCutAsConfigured)
{
    struct Case {
        const char *ini;
        V cuts;
        int fed;
    } cases[] = {
        {"", {"full"}, 4},
        {"cut=partial\r\nfeed=0\r\n", {"partial"}, 0},
        {"cut=none\r\nfeed=2\r\n", {}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ini);
        SetUp();
        VirtualPrinter p;
        station(tcp(p), c.ini);
        EXPECT_EQ(spoolout("2460last line\r\n"), 0);
        ASSERT_TRUE(p.wait_closed(1));
        int fed = 0;
        for (const PaperRow &r : p.rows())
            fed += r.fed;
        EXPECT_EQ(fed, c.fed);
        EXPECT_EQ(p.cuts(), c.cuts);
        EXPECT_EQ(p.rows().back().fed, c.fed > 0);  // the feed follows the last line
    }
}

TEST_F(Printer, CoverOpenPaperEndOrOfflinePrintNothingAndLeaveTheReason)
{
    struct Case {
        PrinterState state;
        const char *reason;
    } cases[] = {
        {PrinterState::PaperEnd, "paper end"},
        {PrinterState::CoverOpen, "cover open"},
        {PrinterState::Offline, "offline"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        SetUp();
        VirtualPrinter p;
        p.set_state(c.state);
        station(tcp(p));
        EXPECT_EQ(spoolout(SHORT_SALE), 1);
        ASSERT_TRUE(p.wait_closed(1));
        EXPECT_EQ(p.received(), STATUS_QUERIES);  // not one byte of the job
        expect_refused(p, c.reason);
        EXPECT_EQ(read_quelvane_file("~Err.tmp"), tcp(p) + ": " + c.reason + "\r\n");
    }
}

TEST_F(Printer, PaperNearEndPrintsWithAWarning)
{
    VirtualPrinter p;
    p.set_state(PrinterState::NearEnd);
    station(tcp(p));
    EXPECT_EQ(spoolout(SHORT_SALE), 0);
    ASSERT_TRUE(p.wait_closed(1));
    EXPECT_EQ(p.paper_text(), "收银 SHOP\r\nApples  3.08\r\n合计 TOTAL 3.08\r\n");
    EXPECT_NE(log("SpoolOut.log").find("warning: " + tcp(p) + ": paper near end"),
              std::string::npos);
    // The till's own log has it too, where the shop looks first.
    EXPECT_EQ(sys_log_messages(), V{" paper near end: " + tcp(p)});
}

TEST_F(Printer, AReadyPrinterLeavesSysLogAlone)
{
    VirtualPrinter p;
    station(tcp(p));
    EXPECT_EQ(spoolout(SHORT_SALE), 0);
    EXPECT_FALSE(quelvane_file_exists("Sys.log"));
}

// c:\Quelvane\receipts made a file for the life of the guard, so that no
// journal can be written; the directory is put back after.
class JournalBlocked {
public:
    JournalBlocked()
    {
        MoveFileA(dir.c_str(), away.c_str());
        write_quelvane_file("receipts", "not a directory");
    }
    ~JournalBlocked()
    {
        remove_quelvane_file("receipts");
        MoveFileA(away.c_str(), dir.c_str());
    }

private:
    const std::string dir = quelvane_path("receipts"), away = quelvane_path("receipts.away");
};

// The journal comes after the paper: once the printer has taken the job,
// a journal that cannot be written is only logged, as the receipt is in
// the customer's hand and a failure would invite a second one. Without a
// printer the journal is all there is, so failing it fails the job.
TEST_F(Printer, AJournalThatCannotBeWrittenAfterThePaperIsOnlyLogged)
{
    JournalBlocked blocked;
    {
        VirtualPrinter p;
        station(tcp(p));
        EXPECT_EQ(spoolout(SHORT_SALE), 0);
        ASSERT_TRUE(p.wait_closed(1));
        EXPECT_EQ(p.paper_text(), "收银 SHOP\r\nApples  3.08\r\n合计 TOTAL 3.08\r\n");
        EXPECT_TRUE(quelvane_file_exists("~Ok.tmp"));
        EXPECT_FALSE(quelvane_file_exists("~Err.tmp"));
        std::string logged = log("SpoolOut.log");
        EXPECT_NE(logged.find("journal not written: cannot write c:\\Quelvane\\receipts\\receipt-"),
                  std::string::npos)
            << logged;
        EXPECT_NE(logged.find("printed 3 records on " + tcp(p)), std::string::npos) << logged;
        EXPECT_EQ(logged.find("error"), std::string::npos) << logged;
    }
    SetUp();
    EXPECT_EQ(spoolout(SHORT_SALE), 1);
    EXPECT_TRUE(quelvane_file_exists("~Err.tmp"));
    EXPECT_FALSE(quelvane_file_exists("~Ok.tmp"));
    EXPECT_NE(log("SpoolOut.log").find("error: cannot write c:\\Quelvane\\receipts\\receipt-"),
              std::string::npos)
        << log("SpoolOut.log");
}

// With a time-out of 1 s the program must be done long before the 120 s
// that BeginPrint would wait.
TEST_F(Printer, UnreachableOrSilentPrinterFailsWithinTheBound)
{
    const std::string timeout = "timeout=1000\r\n";
    {
        VirtualPrinter p;
        p.set_state(PrinterState::Silent);
        station(tcp(p), timeout);
        write_quelvane_file("print.tmp", SHORT_SALE);
        Program program(SPOOLOUT_EXE, "");
        EXPECT_EQ(program.wait_exit(8000), 1);
        expect_refused(p, "no status answer within 1000 ms");
    }
    SetUp();
    int port = closed_port();
    station("tcp:127.0.0.1:" + std::to_string(port), timeout);
    write_quelvane_file("print.tmp", SHORT_SALE);
    Program refused(SPOOLOUT_EXE, "");
    EXPECT_EQ(refused.wait_exit(8000), 1);
    EXPECT_TRUE(quelvane_file_exists("~Err.tmp"));
    EXPECT_NE(log("SpoolOut.log").find(":" + std::to_string(port) + ": connection refused"),
              std::string::npos)
        << log("SpoolOut.log");
}

TEST_F(Printer, APrinterConfiguredAsNotAnsweringIsNotAsked)
{
    VirtualPrinter p;
    p.set_state(PrinterState::Silent);
    station(tcp(p), "status=no\r\n");
    EXPECT_EQ(spoolout("2460just print\r\n"), 0);
    ASSERT_TRUE(p.wait_closed(1));
    EXPECT_EQ(p.received().find('\x10'), std::string::npos);
    EXPECT_EQ(p.paper_text(), "just print\r\n");
}

TEST_F(Printer, PreviewIsThePaperForWrappedDoubleWidthAndChineseLines)
{
    const std::string spool =
        "4860\xCA\xD5\xD2\xF8\xCC\xA8 TARN MARKET\r\n"                        // 收银台, 2x3
        "2460A line of normal text much longer than the thirty-two columns\r\n"
        "3260Double width wraps at sixteen\r\n"
        "2460\xC6\xBB\xB9\xFB Apples \xCF\xE3\xBD\xB6 Bananas \xC6\xCF\xCC\xD1 grapes ok\r\n"
        "2410narrow width of ten columns\r\n"
        "2400zero width is the paper\r\n"
        "24-5minus five too\r\n";
    for (const char *paper : {"58", "80"}) {
        SCOPED_TRACE(paper);
        SetUp();
        VirtualPrinter p(std::string(paper) == "58" ? 32 : 48);
        station(tcp(p), std::string("paper=") + paper + "\r\n");
        EXPECT_EQ(spoolout(spool), 0);
        ASSERT_TRUE(p.wait_closed(1));
        EXPECT_GT(p.rows().size(), 12u);  // wrapped
        EXPECT_EQ(preview(), journal(p));
    }
}

TEST_F(Printer, FileOutputHoldsTheExactJob)
{
    station("file:c:\\Quelvane\\printer.bin");
    EXPECT_EQ(spoolout("2460Hi\r\n"), 0);
    EXPECT_EQ(read_quelvane_file("printer.bin"),
              bytes("\x1B@\x1C&\x1D!\x01Hi\n\x1D!\x00\x1B" "d\x04\x1DV\x00"));
}

TEST_F(Printer, AQueueOrAStationIniThatCannotBeUsedLeavesTheReason)
{
    struct Case {
        const char *ini, *reason;
    } cases[] = {
        {"[printer]\r\noutput=spooler:No Such Printer\r\n",
         "error: spooler:No Such Printer: no printer of that name"},
        {"[printer]\r\npaper=70\r\n", "error: station.ini [printer] paper=70: the paper is 80 or 58"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ini);
        SetUp();
        write_quelvane_file("station.ini", c.ini);
        EXPECT_EQ(spoolout("2460Hi\r\n"), 1);
        EXPECT_TRUE(quelvane_file_exists("~Err.tmp"));
        EXPECT_NE(log("SpoolOut.log").find(c.reason), std::string::npos) << log("SpoolOut.log");
    }
}

TEST_F(Printer, DrawerPulseForEachPin)
{
    struct Case {
        const char *drawer;
        std::string pulse, logged;
    } cases[] = {
        {"output=printer\r\n", bytes("\x1Bp\x00\x32\xFA"), "drawer kicked: pin 2, 100 ms on, 500 ms off, on "},
        {"output=printer\r\npin=5\r\non=60\r\noff=240\r\n", bytes("\x1Bp\x01\x1E\x78"),
         "drawer kicked: pin 5, 60 ms on, 240 ms off, on "},
        // An off time shorter than the on time is lengthened to it by the
        // printer, and the log says what the drawer got.
        {"output=printer\r\non=200\r\noff=60\r\n", bytes("\x1Bp\x00\x64\x1E"),
         "drawer kicked: pin 2, 200 ms on, 200 ms off (off=60 is shorter than on: the printer "
         "keeps it off as long as on), on "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.drawer);
        SetUp();
        VirtualPrinter p;
        station(tcp(p), std::string("[drawer]\r\n") + c.drawer);
        EXPECT_EQ(run(DRAWERKICK_EXE), 0);
        ASSERT_TRUE(p.wait_closed(1));
        EXPECT_EQ(p.received(), c.pulse);
        EXPECT_NE(log("DrawerKick.log").find(c.logged + tcp(p) + "\r\n"), std::string::npos)
            << log("DrawerKick.log");
    }
}

// The host's OpenCashDrawerEx with the real drawer program: through the
// printer it answers what the kick did, through either name.
TEST_F(Printer, TheHostLearnsWhetherTheDrawerWasKicked)
{
    ASSERT_NE(tarn_dll(), nullptr);
    ASSERT_TRUE(install_quelvane_program(DRAWERKICK_EXE, "DrawerKick.exe"));
    for (Conv conv : {Conv::Cdecl, Conv::Stdcall}) {
        SCOPED_TRACE(conv == Conv::Cdecl ? "cdecl" : "stdcall");
        {
            SetUp();
            VirtualPrinter p;
            station(tcp(p), "[drawer]\r\noutput=printer\r\n");
            DWORD started = GetTickCount();
            EXPECT_EQ(call(conv, "OpenCashDrawerEx"), 240);
            printf("OpenCashDrawerEx with a reachable printer: %lu ms\n", GetTickCount() - started);
            EXPECT_NE(log("DrawerKick.log").find(" drawer kicked: "), std::string::npos);
            ASSERT_TRUE(p.wait_received(5));
            EXPECT_EQ(p.received(), bytes("\x1Bp\x00\x32\xFA"));
        }
        SetUp();
        station("tcp:127.0.0.1:" + std::to_string(closed_port()), "[drawer]\r\noutput=printer\r\n");
        DWORD started = GetTickCount();
        EXPECT_EQ(call(conv, "OpenCashDrawerEx"), 255);
        printf("OpenCashDrawerEx with a refused connection: %lu ms\n", GetTickCount() - started);
        EXPECT_NE(log("DrawerKick.log").find(" drawer not kicked: "), std::string::npos);
    }
    remove_quelvane_program("DrawerKick.exe");
}

TEST_F(Printer, DrawerThatCannotBeKickedExitsNonZeroWithTheReason)
{
    struct Case {
        std::string ini, reason;
    } cases[] = {
        {"[printer]\r\noutput=tcp:127.0.0.1:" + std::to_string(closed_port()) +
             "\r\n[drawer]\r\noutput=printer\r\n",
         ": connection refused\r\n"},
        {"[drawer]\r\noutput=printer\r\n", "[printer] output=preview names no printer\r\n"},
        {"[drawer]\r\npin=3\r\n", "station.ini [drawer] pin=3: the pin is 2 or 5\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ini);
        SetUp();
        write_quelvane_file("station.ini", c.ini);
        EXPECT_EQ(run(DRAWERKICK_EXE), 1);
        std::string logged = log("DrawerKick.log");
        EXPECT_NE(logged.find(" drawer not kicked: "), std::string::npos) << logged;
        EXPECT_NE(logged.find(c.reason), std::string::npos) << logged;
    }
}

TEST_F(Printer, TheSampleStationIniReadsAsItSays)
{
    ASSERT_TRUE(install_quelvane_program(STATION_SAMPLE, "station.ini"));
    StationConfig c;
    std::string error;
    ASSERT_TRUE(read_station_config(c, error)) << error;
    EXPECT_EQ(c.output.kind, OutputKind::Tcp);
    EXPECT_EQ(c.output.target, "192.168.1.60");
    EXPECT_EQ(c.output.port, 9100);
    EXPECT_EQ(c.columns, 48);
    EXPECT_EQ(c.feed_lines, 4);
    EXPECT_EQ(c.timeout_ms, 3000);
    EXPECT_EQ(c.drawer, DrawerOutput::Printer);
    EXPECT_EQ(c.on_ms, 100);
    EXPECT_EQ(c.off_ms, 500);
}

TEST_F(Printer, DrawerOnTheLogTouchesNoPrinter)
{
    VirtualPrinter p;
    station(tcp(p), "[drawer]\r\noutput=log\r\n");
    EXPECT_EQ(run(DRAWERKICK_EXE), 0);
    EXPECT_NE(log("DrawerKick.log").find(" drawer opened\r\n"), std::string::npos);
    EXPECT_FALSE(p.wait_closed(1, 500));
    EXPECT_EQ(p.connections(), 0);
}

// The serial path for real: socat makes a pseudo-terminal, links it into
// the prefix as dosdevices\comN (Wine opens \\.\COMN through it) and
// carries its bytes to the virtual printer's port and back. Wine keeps the
// terminal open after the program ends, so each step has a port of its own
// (COM5..COM7: the names a path's last part is taken as a device by) and
// waits for the bytes it expects; each socat ends after 5 s without traffic.
class SerialPrinter : public Printer {
protected:
    void SetUp() override
    {
        Printer::SetUp();
        if (!have_socat())
            GTEST_SKIP() << "socat is not installed";
    }
    // Starts the bridge from COMn to p; true once the port exists.
    bool bridge(const VirtualPrinter &p, int n)
    {
        return bridge_com(TARN_WINE_PREFIX, n, p.port(), 5);
    }
};

TEST_F(SerialPrinter, PrintsAsksTheStatusAndKicksTheDrawerOverACom)
{
    {
        VirtualPrinter p;
        ASSERT_TRUE(bridge(p, 5));
        station("com:COM5:19200");
        EXPECT_EQ(spoolout(SHORT_SALE), 0) << log("SpoolOut.log");
        ASSERT_TRUE(p.wait_received(STATUS_QUERIES.size() + SHORT_SALE_JOB.size()));
        EXPECT_EQ(p.received(), STATUS_QUERIES + SHORT_SALE_JOB);
        EXPECT_EQ(p.paper_text(), "收银 SHOP\r\nApples  3.08\r\n合计 TOTAL 3.08\r\n");
        EXPECT_EQ(preview(), journal(p));
        EXPECT_EQ(p.cuts(), V{"full"});
    }
    {
        SetUp();
        VirtualPrinter p;
        p.set_state(PrinterState::CoverOpen);
        ASSERT_TRUE(bridge(p, 6));
        station("com:COM6:19200");
        EXPECT_EQ(spoolout(SHORT_SALE), 1);
        ASSERT_TRUE(p.wait_received(STATUS_QUERIES.size()));
        EXPECT_FALSE(p.wait_received(STATUS_QUERIES.size() + 1, 500));
        EXPECT_EQ(p.received(), STATUS_QUERIES);
        EXPECT_EQ(p.paper_text(), "");
        EXPECT_EQ(read_quelvane_file("~Err.tmp"), "com:COM6:19200: cover open\r\n");
    }
    {
        SetUp();
        VirtualPrinter p;
        ASSERT_TRUE(bridge(p, 7));
        station("com:COM7", "[drawer]\r\noutput=printer\r\npin=5\r\n");
        EXPECT_EQ(run(DRAWERKICK_EXE), 0) << log("DrawerKick.log");
        ASSERT_TRUE(p.wait_received(5));
        EXPECT_EQ(p.received(), bytes("\x1Bp\x01\x32\xFA"));
    }
}

TEST_F(Printer, AComPortThatIsNotThereLeavesTheReason)
{
    station("com:COM200");
    EXPECT_EQ(spoolout("2460Hi\r\n"), 1);
    EXPECT_NE(log("SpoolOut.log").find("error: com:COM200: "), std::string::npos)
        << log("SpoolOut.log");
}

}  // namespace
