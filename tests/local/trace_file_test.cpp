// The trace as a technician gets it from a till: the real DLL, loaded with
// a station.ini in c:\Quelvane that names a trace file. The DLL reads
// station.ini once, when it loads, and each case runs in a fresh process.
#include <windows.h>

#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "rig/fake_service.h"
#include "rig/host.h"
#include "rig/quelvane.h"
#include "rig/trace_file.h"
#include "scale/frames.h"

namespace {

using Texts = std::vector<std::string>;

// Kept whole because the tests compare its hex dump with the body of the trace's "received" lines.
const std::string reading = reading_reply(0, 0, 0, "1.0", "0");
const std::string rolled_name = std::string(TRACE_FILE_NAME) + ".1";

// Every field is zero-padded to a fixed width and runs from year down to millisecond, so comparing
// two results as strings compares them as times: "09:59:59.999" sorts before "10:00:00.000". The
// stamp checks rely on this.
std::string local_now()
{
    SYSTEMTIME t;
    GetLocalTime(&t);
    char text[32];
    snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay,
             t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
    return text;
}

std::vector<TraceLine> trace_lines(const std::string &name = TRACE_FILE_NAME)
{
    return read_trace_lines(quelvane_path(name));
}

Texts bodies(const std::vector<TraceLine> &lines)
{
    Texts b;
    for (const TraceLine &l : lines)
        b.push_back(l.body);
    return b;
}

// A missing file counts as 0 bytes, the same as an empty one, so callers that need the file to
// exist must check that separately.
size_t file_size(const std::string &name)
{
    return read_quelvane_file(name).value_or("").size();
}

// Lists folders as well as files, and the entries "." and ".." too; that does no harm because two
// results are only compared with each other. An unreadable folder gives an empty set.
std::set<std::string> quelvane_files()
{
    std::set<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA("c:\\Quelvane\\*", &found);
    // FindFirstFileA has already filled in the first entry, so the body inserts before
    // FindNextFileA fetches another.
    for (BOOL more = h != INVALID_HANDLE_VALUE; more; more = FindNextFileA(h, &found))
        names.insert(found.cFileName);
    if (h != INVALID_HANDLE_VALUE)
        FindClose(h);
    return names;
}

// SetUp does not load the DLL: each test must first write the station.ini it wants, since the
// first call into the DLL fixes the trace settings for the rest of the process.
class TraceFile : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override
    {
        clear();
        remove_quelvane_file("station.ini");
    }
    static void clear()
    {
        remove_quelvane_file(TRACE_FILE_NAME);
        remove_quelvane_file(rolled_name);
        remove_quelvane_file("print.tmp");
    }
    static int read_standard()
    {
        char buffer[64] = {};
        return call(Conv::Cdecl, "read_standard", buffer);
    }
    // Needs no scale, and a successful call leaves exactly one trace line, which lets the tests
    // count its lines apart from those of the scale.
    static int print_line() { return call(Conv::Cdecl, "PrintTextByPaperWidth", "x", 24, 60); }
};

TEST_F(TraceFile, ReadingAndTareLeaveTheirRequestsAndRepliesStampedWithTheThread)
{
    write_quelvane_file("station.ini", trace_station_ini());
    FakeService scale(3002);
    const std::string tare = status_reply(0x93, 0);
    scale.script({reply(reading), reply(tare)});
    // Loaded after station.ini is written and before the first time is taken, so that the two
    // times enclose only the calls.
    ASSERT_NE(tarn_dll(), nullptr);
    const std::string before = local_now();
    char buffer[64] = {};
    EXPECT_EQ(call(Conv::Cdecl, "read_standard", buffer), 240);
    EXPECT_EQ(call(Conv::Stdcall, "set_tare_bykey", buffer), 240);
    const std::string after = local_now();
    Texts requests = scale.requests();
    ASSERT_EQ(requests.size(), 2u);
    std::vector<TraceLine> lines = trace_lines();
    EXPECT_EQ(bodies(lines), (Texts{"sent " + hex_of(requests[0]), "received " + hex_of(reading),
                                    "sent " + hex_of(requests[1]), "received " + hex_of(tare)}));
    for (const TraceLine &l : lines) {
        // Both calls run on the test's own thread, so its id is the one each line must carry.
        EXPECT_EQ(l.thread, GetCurrentThreadId());
        EXPECT_LE(before, l.stamp);
        EXPECT_LE(l.stamp, after);
    }
}

TEST_F(TraceFile, RejectedReplyLeavesItsTextsAndItsDump)
{
    write_quelvane_file("station.ini", trace_station_ini());
    FakeService scale(3002);
    std::string no_lf = status_reply(0x91, 0);
    // Overwrites the line feed that ends the reply. The length stays right, so only the check of
    // the last byte can reject it.
    no_lf[9] = 'x';
    scale.script({reply(no_lf)});
    EXPECT_EQ(call(Conv::Cdecl, "send_zero"), -9);
    // The rejected bytes appear twice: once as received, and again as the dump after the error and
    // its reason.
    EXPECT_EQ(bodies(trace_lines()),
              (Texts{"sent 02 00 91 08 00 00 0D 0A", "received " + hex_of(no_lf),
                     "send_zero err -9", "socket_recvbuf[n-1]!=0x0A", "dump " + hex_of(no_lf)}));
}

TEST_F(TraceFile, SpoolWriterTexts)
{
    write_quelvane_file("station.ini", trace_station_ini());
    ASSERT_NE(tarn_dll(), nullptr);
    EXPECT_EQ(print_line(), 240);
    // Share mode 0 makes any other open of print.tmp fail while this handle lives. OPEN_EXISTING
    // relies on the successful call above having created the file.
    HANDLE held = CreateFileA(quelvane_path("print.tmp").c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(print_line(), 255);
    CloseHandle(held);
    EXPECT_EQ(bodies(trace_lines()), (Texts{"PrintTextByPaperWidth ok", "print.tmp open fail"}));
}

// A line that would take the file past max_size begins a new one; the full
// one is kept as trace.log.1, and no line is lost at the turn.
TEST_F(TraceFile, RollsOverToTheKeptFileAtMaxSize)
{
    const size_t max_size = 600;
    // Must come before the first read_standard, which is what loads the DLL here.
    write_quelvane_file("station.ini", trace_station_ini(max_size));
    FakeService scale(3002);
    scale.set_default(reply(reading));
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(read_standard(), 240);
    // Only one older file is kept, so after several turns the two files hold just the newest
    // lines, not all 40 of the 20 calls.
    std::vector<TraceLine> kept = trace_lines(rolled_name), now = trace_lines();
    ASSERT_FALSE(kept.empty());
    ASSERT_FALSE(now.empty());
    EXPECT_LE(file_size(rolled_name), max_size);
    EXPECT_LE(file_size(TRACE_FILE_NAME), max_size);
    std::string first = read_quelvane_file(TRACE_FILE_NAME).value_or("");
    // The line's CR LF is kept because it counts towards the file size as well.
    first = first.substr(0, first.find("\r\n") + 2);
    // The kept file and the first line after the turn must not have fitted together; otherwise the
    // file was turned too early.
    EXPECT_GT(file_size(rolled_name) + first.size(), max_size);
    Texts both = bodies(kept), later = bodies(now);
    both.insert(both.end(), later.begin(), later.end());
    const std::string sent = "sent " + hex_of(frame(0x95, "")), received = "received " + hex_of(reading);
    // The oldest lines may be gone, so the pattern is counted from the end, where a reply must
    // stand. With 5 lines, index 4 differs in parity from 5 and is "received", index 3 matches it
    // and is "sent". A line lost at the turn would break the alternation.
    for (size_t i = 0; i < both.size(); ++i)
        EXPECT_EQ(both[i], both.size() % 2 == i % 2 ? sent : received) << i;
    EXPECT_EQ(both.back(), received);
}

// The scale and the spool writer trace on two threads at once (their calls
// hold locks of their own): every line stays whole.
TEST_F(TraceFile, LinesOfTwoThreadsNeverInterleave)
{
    write_quelvane_file("station.ini", trace_station_ini());
    FakeService scale(3002);
    scale.set_default(reply(reading));
    ASSERT_NE(tarn_dll(), nullptr);
    const int calls = 200;
    // Manual-reset, so one SetEvent releases both threads, including one that reaches its wait
    // only afterwards.
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Plain variables are enough: each is written by one thread and read only after the joins.
    int scale_ok = 0, print_ok = 0;
    DWORD scale_thread = 0, print_thread = 0;
    std::thread a([&] {
        scale_thread = GetCurrentThreadId();
        WaitForSingleObject(go, 10000);
        for (int i = 0; i < calls; ++i)
            scale_ok += read_standard() == 240;
    });
    std::thread b([&] {
        print_thread = GetCurrentThreadId();
        WaitForSingleObject(go, 10000);
        for (int i = 0; i < calls; ++i)
            print_ok += print_line() == 240;
    });
    SetEvent(go);
    a.join();
    b.join();
    CloseHandle(go);
    EXPECT_EQ(scale_ok, calls);
    EXPECT_EQ(print_ok, calls);
    const std::string sent = "sent " + hex_of(frame(0x95, "")), received = "received " + hex_of(reading);
    // Counting by whole body catches torn lines: a mixed line would add a key of its own and leave
    // another count below 200.
    std::map<std::string, int> counts;
    for (const TraceLine &l : trace_lines()) {
        ++counts[l.body];
        // The body tells which thread must have written the line, so a stamp taken from the other
        // thread shows up too.
        EXPECT_EQ(l.thread, l.body == "PrintTextByPaperWidth ok" ? print_thread : scale_thread)
            << l.body;
    }
    EXPECT_EQ(counts, (std::map<std::string, int>{
                          {sent, calls}, {received, calls}, {"PrintTextByPaperWidth ok", calls}}));
}

// Calls of a station without the trace, or with a trace file that cannot
// be written, answer as they always do and leave no file behind.
struct QuietCase {
    // Also becomes the last part of the test's name, so it must be unique and hold only characters
    // GoogleTest allows there.
    const char *name;
    const char *ini;  // nullptr: no station.ini
};

// GoogleTest finds this overload by the parameter's type and prints the case's name instead of its
// raw bytes.
void PrintTo(const QuietCase &c, std::ostream *os)
{
    *os << c.name;
}

class TraceQuiet : public TraceFile, public ::testing::WithParamInterface<QuietCase> {};

TEST_P(TraceQuiet, CallsAnswerAsAlwaysAndWriteNothing)
{
    if (GetParam().ini)
        write_quelvane_file("station.ini", GetParam().ini);
    FakeService scale(3002);
    scale.set_default(reply(reading));
    ASSERT_NE(tarn_dll(), nullptr);
    // Taken after the DLL has loaded, so that only what the calls themselves leave behind can make
    // a difference.
    std::set<std::string> before = quelvane_files();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(read_standard(), 240);
        EXPECT_EQ(print_line(), 240);
    }
    std::set<std::string> after = quelvane_files();
    // The print calls write the spool themselves; it is not a trace, so it is left out of the
    // comparison.
    after.erase("print.tmp");
    EXPECT_EQ(after, before);
}

// The first four cases name no trace file in different ways; the last two name a path that cannot
// be opened as a file.
const QuietCase quiet_cases[] = {
    {"NoStationIni", nullptr},
    {"NoTraceSection", "[drawer]\r\noutput=log\r\n"},
    {"NoFileKey", "[trace]\r\nmax_size=1000\r\n"},
    {"EmptyFileKey", "[trace]\r\nfile=\r\n"},
    {"FolderMissing", "[trace]\r\nfile=c:\\Quelvane\\no such folder\\trace.log\r\n"},
    {"PathIsAFolder", "[trace]\r\nfile=c:\\Quelvane\r\n"},
};

INSTANTIATE_TEST_SUITE_P(, TraceQuiet, ::testing::ValuesIn(quiet_cases),
                         [](const ::testing::TestParamInfo<QuietCase> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
