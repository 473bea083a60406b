// Writes the seed inputs of the fuzz targets into DIR/<target>/: the scale
// replies, preset texts, number texts, display arguments and print texts
// that the unit and host tests use, in each target's input format.
//   fuzz_seeds DIR
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "scale/frames.h"

namespace {

// Set by main before the seed functions run; put() builds each path from it.
std::string dir;
// Runs on over the targets and does not restart for each directory, so a seed added in the middle
// renumbers the ones written after it. The first file is seed-0001.
int counter;

// Writes one seed file and makes the target's directory on demand. The bytes come as a std::string
// because seeds contain NULs, which a C string would end at.
void put(const char *target, const std::string &bytes)
{
    std::string d = dir + "/" + target;
    // The result is not checked: from a target's second seed on the directory already exists. A
    // directory that could not be made shows up as the failed fopen below.
    mkdir(d.c_str(), 0777);
    char name[64];
    snprintf(name, sizeof name, "/seed-%04d", ++counter);
    FILE *f = fopen((d + name).c_str(), "wb");
    if (!f) {
        perror(d.c_str());
        exit(1);
    }
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

std::string u16(unsigned v)
{
    return {(char)(v & 0xFF), (char)(v >> 8)};
}

std::string i32(int32_t v)
{
    // Unsigned, so that shifting a negative value is well defined: -999 becomes 0xFFFFFC19 and is
    // written as 19 FC FF FF.
    uint32_t u = (uint32_t)v;
    return {(char)u, (char)(u >> 8), (char)(u >> 16), (char)(u >> 24)};
}

// An event of the script (support/scripted_service.h) among the replies of script().
const std::string EVENT_MARK = std::string("\0event", 6);
// The mark lets an event travel in the same list as the replies. script() strips it and writes the
// bare word, so event(3) ends up as 03 FF with no length before it.
std::string event(int code)
{
    return EVENT_MARK + u16(0xFF00 + code);
}

// The service's script: each reply as a chunk of its own, and the events.
std::string script(const std::vector<std::string> &replies)
{
    // A reply of 10 bytes becomes 0A 00 and then its bytes. A reply must stay shorter than 0xFF00
    // bytes, or its length word would be read as an event. It must not begin with EVENT_MARK
    // either.
    std::string s;
    for (const std::string &r : replies)
        s += r.compare(0, EVENT_MARK.size(), EVENT_MARK) == 0 ? r.substr(EVENT_MARK.size())
                                                              : u16((unsigned)r.size()) + r;
    return s;
}

// These call event(), which reads EVENT_MARK, so they have to stay below its definition: globals
// of one source file are initialised from top to bottom.
const std::string EVENT_TIMEOUT = event(3), EVENT_SEND_FAILS = event(5),
                  EVENT_OPEN_FAILS = event(6), EVENT_ALREADY = event(7);

// Operation numbers of the scale_reply target.
enum { BASEINFO, STANDARD, ZERO, RESOLUTION, CLEAR, BYKEY, PRE_TARE, SEND_TARE, FRAME_CHECK };

// Layout of the input: one byte for the operation, one for the argument's length, the argument,
// then the script. The argument can therefore be at most 255 bytes long.
void scale(int op, const std::string &arg, const std::vector<std::string> &replies)
{
    put("scale_reply", std::string(1, (char)op) + (char)arg.size() + arg + script(replies));
}

const std::string UPPER = "\xA9\xB3", LOWER = "\xA9\xBB";

void scale_seeds()
{
    const std::string info(64, 'i');
    scale(BASEINFO, "", {frame(0x90, "\x01" + info)});
    // The zero byte is built as a string of length 1, because a "\0" literal added to info would
    // count as empty and vanish.
    scale(BASEINFO, "", {frame(0x90, std::string(1, '\0') + info)});
    scale(BASEINFO, "", {frame(0x90, "\x01\x41")});
    scale(BASEINFO, "", {frame(0x90, "")});

    // The texts go from plain numbers to leading blanks, hex, infinity, an empty text and
    // exponents too large for a float (1e39) though not for a double. The later entries vary the
    // three leading numbers, and the last two are a frame without content and one cut to 8 bytes.
    // Entries 0 and 1 are used again below by index, so keep them in front.
    const std::vector<std::string> readings = {
        reading_reply(0, 0, 0, "1.0", "0"),
        reading_reply(0, 0, 0, " -0.5", "\t3"),
        reading_reply(0, 0, 0, "-10.0", "0"),
        reading_reply(0, 0, 0, "1.0", "0x10"),
        reading_reply(0, 0, 0, "1.0", "1e300"),
        reading_reply(0, 0, 0, "1.0", "1e39"),
        reading_reply(0, 0, 0, "1.0", "inf"),
        reading_reply(0, 0, 0, "1.0e300", "0"),
        reading_reply(0, 0, 0, "1.5\xA9\xB3", "0"),
        reading_reply(0, 0, 0, "12.5", ""),
        reading_reply(0, 0, 0, "2.00005", "2.00005"),
        reading_reply(0, 0, 0, "99.9999", "-9.9999"),
        reading_reply(0, 0, 0, LOWER + UPPER, "0"),
        reading_reply(0, 0, 0, UPPER, "-10"),
        reading_reply(0, 0, 0, UPPER, "0.1"),
        reading_reply(0, 0, 1, LOWER, "0.1"),
        reading_reply(1, 0, 1, "1.234", "0.5"),
        reading_reply(1, 1, 1, "1.0", "0"),
        reading_reply(2, 2, 2, "1.0", "0"),
        reading_reply(0, 1, 0, "1.0", "0"),
        frame(0x95, ""),
        frame(0x95, "x").substr(0, 8),
    };
    for (const std::string &r : readings)
        scale(STANDARD, "", {r});
    scale(STANDARD, "", {status_reply(0x91, 0), readings[0]});  // a late reply first
    scale(STANDARD, "", {readings[0].substr(0, 5), readings[0].substr(5)});  // split
    // Operation numbers end at 8, which leaves the top bit free as a flag; the byte written here
    // is 0x81.
    scale(STANDARD | 0x80, "", {readings[0]});  // while a tare is outstanding

    for (int status : {0, 1, 2, 3, 5, -1, -2, -3, 0xF0})
        scale(ZERO, "", {status_reply(0x91, status)});
    // A frame spelled out byte by byte: 0x91 is the command, and 08 00 is the frame's own size of
    // 8, low byte first.
    scale(ZERO, "", {bytes({0x02, 0x00, 0x91, 0x08, 0x00, 0x00, 0x0D, 0x0A})});
    scale(ZERO, "", {EVENT_TIMEOUT, EVENT_TIMEOUT, status_reply(0x91, 0)});
    scale(RESOLUTION, i32(1), {});
    // The argument is stored as 45 23 01 00. The event stays in the script until link_send takes
    // it.
    scale(RESOLUTION, i32(0x12345), {EVENT_SEND_FAILS});  // a failed send first
    // What waits before the request: a doubled answer, a close, a reset.
    scale(STANDARD, "", {EVENT_ALREADY, readings[1], readings[0]});
    // Each EVENT_ALREADY lets link_drain take the one item after it, so two marks are needed for
    // two waiting replies. The last reading has no mark and is left for the request itself.
    scale(STANDARD, "",
          {EVENT_ALREADY, readings[1], EVENT_ALREADY, status_reply(0x91, 0), readings[0]});
    scale(ZERO, "", {EVENT_ALREADY, event(0), status_reply(0x91, 0)});
    scale(RESOLUTION, i32(2), {EVENT_ALREADY, event(4)});
    // The close makes link_drain report the link as gone, and the last event then fails the next
    // link_open.
    scale(RESOLUTION, i32(2), {EVENT_ALREADY, event(0), EVENT_OPEN_FAILS});
    // Stray frames until the exchange's time is up.
    scale(BASEINFO, "",
          {EVENT_TIMEOUT, EVENT_TIMEOUT, status_reply(0x91, 0), status_reply(0x93, 0)});

    for (int status : {0, 1, 2, 3, 4, 5, -1, -2, -3, -16, 0x7FFF}) {
        scale(CLEAR, "", {status_reply(0x94, status)});
        scale(BYKEY, "", {status_reply(0x93, status, "OK93")});
    }
    // The text has a NUL in its middle, with two more letters behind it.
    scale(CLEAR, "12.5", {status_reply(0x94, 0, "AB" + std::string(1, '\0') + "zz")});
    scale(BYKEY, "", {status_reply(0x93, 0, "12345678")});
    scale(BYKEY, "", {status_reply(0x93, 0, std::string(240, 't'))});
    // Replies that fill the receive buffer: a text of 248 bytes without a NUL.
    scale(BYKEY, "", {status_reply(0x93, 0, std::string(246, 't'))});
    scale(CLEAR, "", {status_reply(0x94, 0, std::string(246, 'c'))});
    scale(PRE_TARE, "2.5", {status_reply(0x92, 0, std::string(246, 'p'))});
    // The payload is 3 + 10 + 235 = 248 bytes: three zero bytes, "1.0" padded with NULs to ten,
    // and a run of sevens that no NUL ends.
    scale(STANDARD, "",
          {frame(0x95, std::string(3, '\0') + std::string("1.0") + std::string(7, '\0') +
                           std::string(235, '7'))});

    // In thousandths, 2147483.647 is 2147483647, the largest 32-bit signed integer, and
    // 2147483.648 is one past it. 0.0009 and -0.0009 are less than one thousandth.
    for (const char *text :
         {"1.2345", "1.005", "0.0009", "-1", "abc", "0x10", "nan", "-0.0009", "2147483.647",
          "-2147483.647", "2147483.648", "1e12", "1e400", ""})
        scale(PRE_TARE, text, {status_reply(0x92, 0, "PRE")});
    scale(PRE_TARE, "1.5", {status_reply(0x92, 4)});
    // The reply carries command 0x94, where the other PRE_TARE seeds answer with 0x92.
    scale(PRE_TARE, "0", {status_reply(0x94, 0, "OK94")});

    const std::string tare_ok = status_reply(0x93, 0, "OK93");
    scale(SEND_TARE, "1.5", {status_reply(0x92, 0, "OK92")});
    for (const char *text : {"", "0", "0.0004", "abc"})
        scale(SEND_TARE, text, {reading_reply(0, 0, 0, "1.0", "0"), tare_ok});
    scale(SEND_TARE, "",
          {reading_reply(0, 0, 1, "-0.5", "0.5"), status_reply(0x94, 0, "OK94")});
    scale(SEND_TARE, "", {reading_reply(0, 0, 1, "-0.5", "0.5"), status_reply(0x94, -1)});
    // This seed and the next lie on either side of one thousandth: 0.0009 has no reply scripted
    // after the reading, 0.0010 has one.
    scale(SEND_TARE, "", {reading_reply(0, 0, 1, "0.0009", "1")});
    scale(SEND_TARE, "", {reading_reply(0, 0, 1, "0.0010", "1"), tare_ok});
    scale(SEND_TARE, "", {reading_reply(0, 0, 1, "0.5", "1"), status_reply(0x93, -16, "ZZ")});
    scale(SEND_TARE, "", {reading_reply(0, 0, 1, "-10.0", "1"), tare_ok});
    scale(SEND_TARE, "", {reading_reply(0, 0, 1, "\xA9\xB3", "1")});
    scale(SEND_TARE, "", {reading_reply(0, 0, 1, "0", "5")});
    scale(SEND_TARE, "",
          {reading_reply(0, 0, 0, "1.0", "0"), EVENT_TIMEOUT, EVENT_TIMEOUT, EVENT_TIMEOUT});

    const std::string ok = status_reply(0x92, 0);
    // A frame of exactly 256 bytes, filled with a letter; the next line sets its command to 0x92
    // and its size bytes to 00 01, which is 256 with the low byte first.
    std::string full(256, 'f');
    full[2] = '\x92', full[3] = 0, full[4] = 1;
    // These bypass scale(), because the bytes after the argument are the frame itself and not a
    // script. The 3-byte argument is the claimed length and the command: -1 is stored as FF FF,
    // 300 as 2C 01. The claimed length is varied on purpose while the bytes stay the same, except
    // that 256 gets the full frame.
    for (int n : {10, 9, 1, 256, 0, -1, 300})
        put("scale_reply", std::string(1, (char)FRAME_CHECK) + "\x03" +
                               u16((unsigned)n & 0xFFFF) + "\x92" + (n == 256 ? full : ok));
}

void number_seeds()
{
    // Used below for 1e-101, for 3.25 behind a hundred leading zeros, and for 1e100.
    const std::string zeros(100, '0');
    // The type is spelled out because the list mixes literals with built strings. The "\xA0" and
    // "7" literals must stay apart, or the 7 would be read as part of the hex escape.
    for (const std::string &t : std::vector<std::string>{"0",
                                                         "1",
                                                         "-1",
                                                         "1.2345",
                                                         "1.005",
                                                         "0.0009",
                                                         "2.00005",
                                                         "12.5",
                                                         "-0.5",
                                                         "99.9999",
                                                         "-9.9999",
                                                         "123456789",
                                                         "0.1",
                                                         "3.14159265358979",
                                                         "1e10",
                                                         "2.5E-3",
                                                         "-7.25e+2",
                                                         "1.7976931348623157e308",
                                                         "4.9e-324",
                                                         "2147483.647",
                                                         "  42",
                                                         "+8",
                                                         "abc",
                                                         "0x10",
                                                         "inf",
                                                         "nan",
                                                         "-",
                                                         ".",
                                                         "+-1",
                                                         "e5",
                                                         ".5",
                                                         "5.",
                                                         "-.5e1",
                                                         "1e",
                                                         "1e+",
                                                         "1ex",
                                                         "2.5kg",
                                                         "1.2.3",
                                                         "1,5",
                                                         " \t\n\v\f\r7",
                                                         "\xA0"
                                                         "7",
                                                         "0001.500",
                                                         "1e0005",
                                                         "1e-400",
                                                         "0e99999999999999999999",
                                                         "0." + zeros + "1",
                                                         zeros + "3.25",
                                                         "1" + zeros,
                                                         "1e400",
                                                         "9e99999999999999999999",
                                                         "1234567890123456789012345",
                                                         "0.000000000000000000000012345",
                                                         "2147483.648",
                                                         "1e12",
                                                         "-1e12"})
        put("number", t);
}

// The display target: the command, six integers, two texts, the script.
void display(int op, std::vector<int32_t> v, const std::string &first,
             const std::string &second, const std::string &events = "")
{
    // Callers may pass fewer than six integers; the missing ones become 0, so the texts begin at
    // byte 25 of the input.
    v.resize(6, 0);
    std::string s(1, (char)op);
    for (int32_t x : v)
        s += i32(x);
    // Each text has a one-byte length before it, so 255 bytes is the limit. The events go in as
    // they are: callers pass u16() words, not event(), whose mark would not be stripped here.
    s += (char)first.size() + first + (char)second.size() + second + events;
    put("display", s);
}

void display_seeds()
{
    const std::string text30(30, 'p'), text200(200, 't'), gb = "\xC6\xBB\xB9\xFB";
    display(0, {250, 1, 3, 2}, text30, "kg");
    display(0, {999999, 0, 0, 0}, gb, "");
    display(0, {5, 2, 1234, 3}, "x", "");
    display(0, {0, 0, -999, 0}, "x", "abcd");
    // One more than the 999999 used above, the first value with seven digits.
    display(0, {1000000, 0, 0, 0}, "x", "kg");
    display(0, {100, 1, 1, 0}, "\xCF\xE3\xBD\xB6 Bananas", "kg");
    display(1, {9999, -999, 72}, text200, "");
    display(1, {1, 2, 12}, "", "");
    display(1, {0, 0, 24}, "\xBB\xB6\xD3\xAD\xB9\xE2\xC1\xD9 Welcome", "");
    display(1, {0, 0, 11}, "x", "");
    display(2, {1234, 0, 5}, "", "");
    display(2, {999999, 100, 99}, "", "");
    display(2, {-1, 0, 0}, "", "");
    display(2, {1, 2, 3}, "", "", u16(0xFF05));                // a failed send, then a resend
    display(2, {1, 2, 3}, "", "", u16(0xFF05) + u16(0xFF06));  // and no reconnect
    display(2, {1, 2, 3}, "", "", u16(0xFF07) + u16(0xFF00));  // closed before the send
    display(3, {1}, "", "");
    display(3, {0}, "", "", u16(0xFF06));
}

// The spool target: size, width, flags, repeat, existing size, pattern.
void spool(int size, int32_t width, int flags, unsigned repeat, unsigned existing,
           const std::string &pattern)
{
    // Ten bytes come before the pattern: 1 for the size, 4 for the width, 1 for the flags and 2
    // each for repeat and existing. Both counts must fit in 16 bits.
    put("spool", std::string(1, (char)size) + i32(width) + (char)flags + u16(repeat) +
                     u16(existing) + pattern);
}

void spool_seeds()
{
    spool(24, 60, 0, 1, 0, "Total 12.34");
    spool(24, 60, 0, 1, 0, "first line\nsecond line\r\nthird line");
    spool(24, 60, 1, 1, 0, "first line\nsecond line\r\nthird line");
    spool(24, 60, 3, 1, 0, "x");
    spool(24, 60, 4 | 1, 1, 10, "lost\nlost too");
    // 10240 times two bytes is 20480.
    spool(24, 60, 0, 10240, 0, "a\n");
    spool(24, 60, 2, 10240, 0, "a\n");
    // One byte more than 20480; the next seed reaches the same 20481 as 10 existing bytes plus
    // 20471 new ones.
    spool(24, 60, 0, 20481, 0, "x");
    spool(24, 60, 4, 20471, 10, "x");
    // Sizes 11 and 73 lie just outside the 12 and 72 used below.
    spool(11, 60, 0, 1, 0, "x");
    spool(73, 60, 0, 1, 0, "x");
    spool(12, 0, 8, 1, 0, "");
    spool(72, -5, 0, 1, 0, "\r\n\r\n");
    spool(48, 80, 0, 1, 0, "\xC6\xBB\xB9\xFB 3.20\n\n");
}

}  // namespace

int main(int argc, char **argv)
{
    // Checked before anything is written. A wrong call exits with 2, a seed file that cannot be
    // opened with 1.
    if (argc != 2) {
        fprintf(stderr, "usage: fuzz_seeds DIR\n");
        return 2;
    }
    dir = argv[1];
    // Makes the last level of the path, so the parent directory must exist. A directory that is
    // already there is used as it is.
    mkdir(dir.c_str(), 0777);
    // The order of these four calls fixes the seed numbers, as they share one counter.
    scale_seeds();
    number_seeds();
    display_seeds();
    spool_seeds();
    return 0;
}
