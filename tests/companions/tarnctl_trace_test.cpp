// tarnctl trace [N]: the end of the trace file that station.ini names, as a
// technician reads it off a till.
#include <stdio.h>

#include <string>

#include "companions/programs.h"
#include "rig/quelvane.h"
#include "rig/trace_file.h"

#include <gtest/gtest.h>

namespace {

// tarnctl's exit code; what it printed goes to out, with LF line ends.
int tarnctl(const std::string &arguments, std::string &out)
{
    // An empty file to take the program's output, so that nothing of an earlier call is read back.
    std::string output = temp_file("tarnctl-trace.out", "");
    int code;
    {
        Program p(TARNCTL_EXE, arguments, output);
        // The block ends the Program object before its output file is read.
        code = p.wait_exit(30000);
    }
    out = read_whole_file(output).value_or("");
    // Drops the CR of each CR LF pair and searches again until none is left; a CR that stands
    // alone stays.
    for (size_t at; (at = out.find("\r\n")) != std::string::npos;)
        out.erase(at, 1);
    return code;
}

// "prefix1\r\n" ... "prefixN\r\n"
std::string numbered(const std::string &prefix, int n)
{
    std::string text;
    for (int i = 1; i <= n; ++i)
        text += prefix + std::to_string(i) + "\r\n";
    return text;
}

// Both ends are included: 48 to 50 gives three lines. These have LF ends, to match what tarnctl()
// returns, while numbered() writes CR LF as the trace file has it.
std::string numbered_lf(const std::string &prefix, int from, int to)
{
    std::string text;
    for (int i = from; i <= to; ++i)
        text += prefix + std::to_string(i) + "\n";
    return text;
}

const std::string trace_path = quelvane_path(TRACE_FILE_NAME);
// A bare name, not a path, as the rig's file helpers take names within the directory.
const std::string rolled_name = std::string(TRACE_FILE_NAME) + ".1";

struct TraceCase {
    const char *what;
    const char *ini;       // nullptr: no station.ini; "": the trace on
    std::string kept;      // trace.log.1; empty: none
    std::string current;   // trace.log; empty: none
    const char *arguments;
    int code;
    std::string out;
};

// The exit code is 0 when lines were printed, 1 when there is no trace to show and 2 for bad
// usage. Without a count the limit is 40, so 50 lines give 11 to 50. When the current file is too
// short the kept one fills up from its end: asked for 4 with 2 lines in trace.log, the output is
// a4, a5, b1, b2.
TEST(TarnctlTrace, PrintsTheLastLinesOrSaysWhereItLooked)
{
    const std::string header = "tarnctl: the last ";
    const std::string where = " ([trace] file= in c:\\Quelvane\\station.ini):\n";
    const std::string off = "tarnctl: the trace is off: c:\\Quelvane\\station.ini has no [trace] "
                            "file= key.\nAdd one, such as file=c:\\Quelvane\\trace.log, and "
                            "start the host again.\n";
    const TraceCase cases[] = {
        {"no station.ini", nullptr, "", numbered("b", 3), "trace", 1, off},
        {"no key", "[drawer]\r\noutput=log\r\n", "", numbered("b", 3), "trace", 1, off},
        {"no file yet", "", "", "", "trace", 1,
         "tarnctl: the trace is on ([trace] file= in c:\\Quelvane\\station.ini), but there is no "
         "trace file " + trace_path + " yet:\nthe library writes it when a call traces something.\n"},
        {"the last 40", "", "", numbered("b", 50), "trace", 0,
         header + "40 lines of the trace " + trace_path + where + numbered_lf("b", 11, 50)},
        {"the last 3", "", "", numbered("b", 50), "trace 3", 0,
         header + "3 lines of the trace " + trace_path + where + numbered_lf("b", 48, 50)},
        {"fewer than asked", "", "", numbered("b", 2), "trace 5", 0,
         header + "2 lines of the trace " + trace_path + where + numbered_lf("b", 1, 2)},
        {"into the kept file", "", numbered("a", 5), numbered("b", 2), "trace 4", 0,
         header + "4 lines of the trace " + trace_path + " and .1 before it" + where +
             numbered_lf("a", 4, 5) + numbered_lf("b", 1, 2)},
        {"not a count", "", "", numbered("b", 2), "trace x", 2, "usage: tarnctl trace [N]\n"},
    };
    for (const TraceCase &c : cases) {
        SCOPED_TRACE(c.what);
        // A case writes only the files it needs, so those of the case before must go first.
        remove_quelvane_file("station.ini");
        remove_quelvane_file(TRACE_FILE_NAME);
        remove_quelvane_file(rolled_name);
        // An empty ini text stands for the rig's station.ini with the trace switched on; any other
        // text is written as it is.
        if (c.ini)
            write_quelvane_file("station.ini", *c.ini ? std::string(c.ini) : trace_station_ini());
        if (!c.kept.empty())
            write_quelvane_file(rolled_name, c.kept);
        if (!c.current.empty())
            write_quelvane_file(TRACE_FILE_NAME, c.current);
        std::string out;
        EXPECT_EQ(tarnctl(c.arguments, out), c.code);
        EXPECT_EQ(out, c.out);
    }
    // The last case switched the trace on; left in place, its station.ini would be there for the
    // tests that follow.
    remove_quelvane_file("station.ini");
    remove_quelvane_file(TRACE_FILE_NAME);
    remove_quelvane_file(rolled_name);
}

}  // namespace
