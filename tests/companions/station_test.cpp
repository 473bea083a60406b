// station.ini's keys read into the station's configuration; the profile API
// side is exercised by the printer tests through real files.
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "escpos/escpos.h"
#include "escpos/station.h"

namespace {

using Ini = std::map<std::string, std::string>;  // "section.key" -> value

// Stands in for the ini file: a key missing from the map comes back as nullopt, which is not the
// same as a key with an empty value.
bool parse(const Ini &ini, StationConfig &config, std::string &error)
{
    return parse_station(
        [&](const char *section, const char *key) -> std::optional<std::string> {
            // Section "printer" and key "feed" look up "printer.feed".
            auto it = ini.find(std::string(section) + "." + key);
            if (it == ini.end())
                return std::nullopt;
            return it->second;
        },
        config, error);
}

// Every lookup gives nullopt, so this pins the defaults: a till with an empty station.ini previews
// its receipts and logs its drawer instead of reaching for a device.
TEST(Station, NoKeysIsTheStationWithoutHardware)
{
    StationConfig c;
    std::string error;
    ASSERT_TRUE(parse({}, c, error)) << error;
    EXPECT_EQ(c.output.kind, OutputKind::Preview);
    EXPECT_EQ(c.columns, 48);
    EXPECT_EQ(c.cut, Cut::Full);
    EXPECT_EQ(c.encoding, Encoding::Gb18030);
    EXPECT_TRUE(c.status);
    EXPECT_EQ(c.drawer, DrawerOutput::Log);
    EXPECT_EQ(c.pin, 2);
}

// Where the test above shows a default, the value here differs from it, so a key that is skipped
// fails its check. The spaces around the tcp value and the capital in "Partial" must be accepted
// too.
TEST(Station, EveryKeyIsRead)
{
    StationConfig c;
    std::string error;
    ASSERT_TRUE(parse({{"printer.output", " tcp:192.168.1.50:9101 "},
                       {"printer.paper", "58"},
                       {"printer.cut", "Partial"},
                       {"printer.feed", "6"},
                       {"printer.encoding", "ascii"},
                       {"printer.status", "no"},
                       {"printer.timeout", "1500"},
                       {"drawer.output", "printer"},
                       {"drawer.pin", "5"},
                       {"drawer.on", "60"},
                       {"drawer.off", "240"}},
                      c, error))
        << error;
    EXPECT_EQ(c.output.kind, OutputKind::Tcp);
    EXPECT_EQ(c.output.target, "192.168.1.50");
    EXPECT_EQ(c.output.port, 9101);
    EXPECT_EQ(c.paper_mm, 58);
    // No key sets the columns: they follow from the paper, 32 for 58 mm, against the 48 of the
    // default.
    EXPECT_EQ(c.columns, 32);
    EXPECT_EQ(c.cut, Cut::Partial);
    EXPECT_EQ(c.feed_lines, 6);
    EXPECT_EQ(c.encoding, Encoding::Ascii);
    EXPECT_FALSE(c.status);
    EXPECT_EQ(c.timeout_ms, 1500);
    EXPECT_EQ(c.drawer, DrawerOutput::Printer);
    EXPECT_EQ(c.pin, 5);
    EXPECT_EQ(c.on_ms, 60);
    EXPECT_EQ(c.off_ms, 240);
}

// The text before the first colon picks the transport and the rest is its target, so a file path
// keeps the colon of its drive. Port and baud hold 9100 and 9600 wherever the value names none,
// even for transports that use neither, and "com12" is stored as "COM12".
TEST(Station, OutputsOfEveryTransport)
{
    struct Case {
        const char *value;
        OutputKind kind;
        const char *target;
        int port, baud;
    } cases[] = {
        {"preview", OutputKind::Preview, "", 9100, 9600},
        {"tcp:printer.local", OutputKind::Tcp, "printer.local", 9100, 9600},
        {"tcp:10.0.0.7:9101", OutputKind::Tcp, "10.0.0.7", 9101, 9600},
        {"com:COM3", OutputKind::Com, "COM3", 9100, 9600},
        {"com:com12:115200", OutputKind::Com, "COM12", 9100, 115200},
        {"spooler:EPSON TM-T20III Receipt", OutputKind::Spooler, "EPSON TM-T20III Receipt", 9100,
         9600},
        {"file:c:\\Quelvane\\printer.bin", OutputKind::File, "c:\\Quelvane\\printer.bin", 9100,
         9600},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        PrinterOutput out;
        std::string error;
        ASSERT_TRUE(parse_output(c.value, out, error)) << error;
        EXPECT_EQ(out.kind, c.kind);
        EXPECT_EQ(out.target, c.target);
        EXPECT_EQ(out.port, c.port);
        EXPECT_EQ(out.baud, c.baud);
        // Only tcp and com outputs count as able to answer; preview, spooler and file do not, so
        // no status reply can be expected from them.
        EXPECT_EQ(output_answers(out), c.kind == OutputKind::Tcp || c.kind == OutputKind::Com);
    }
}

// After the port name comes nothing, a baud rate alone, or all four of baud, data bits, parity and
// stop bits. What is left out is 9600,8,N,1, and a small parity letter is stored as a capital:
// "2400,7,e,2" gives 'E'. Three of the four are refused, as the next test shows.
TEST(Station, SerialPortsTakeDataBitsParityAndStopBits)
{
    struct Case {
        const char *value;
        int baud, data_bits;
        char parity;
        int stop_bits;
    } cases[] = {
        {"com:COM1", 9600, 8, 'N', 1},
        {"com:COM1:4800", 4800, 8, 'N', 1},
        {"com:COM1:9600,8,N,1", 9600, 8, 'N', 1},
        {"com:COM2:2400,7,e,2", 2400, 7, 'E', 2},
        {"com:COM3:19200,7,O,1", 19200, 7, 'O', 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        PrinterOutput out;
        std::string error;
        ASSERT_TRUE(parse_output(c.value, out, error)) << error;
        EXPECT_EQ(out.kind, OutputKind::Com);
        EXPECT_EQ(out.baud, c.baud);
        EXPECT_EQ(out.data_bits, c.data_bits);
        EXPECT_EQ(out.parity, c.parity);
        EXPECT_EQ(out.stop_bits, c.stop_bits);
    }
}

// One bad value has to fail the whole parse, and the message has to begin with section, key and
// value as written, so that a technician can find the line. Several cases sit just past a limit,
// such as port 0, or port 70000, which is more than 16 bits hold.
TEST(Station, AValueThatCannotBeUsedIsRefusedWithItsKey)
{
    struct Case {
        const char *key, *value, *error;
    } cases[] = {
        {"printer.output", "lpt:1", "[printer] output=lpt:1: 'lpt:1' is not preview"},
        {"printer.output", "tcp:", "[printer] output=tcp:: "},
        {"printer.output", "tcp:host:0", "[printer] output=tcp:host:0: "},
        {"printer.output", "tcp:host:70000", "[printer] output=tcp:host:70000: "},
        {"printer.output", "com:LPT1", "[printer] output=com:LPT1: "},
        {"printer.output", "com:COM1:fast", "[printer] output=com:COM1:fast: "},
        {"printer.output", "com:COM1:9600,9,N,1", "[printer] output=com:COM1:9600,9,N,1: "},
        {"printer.output", "com:COM1:9600,8,X,1", "[printer] output=com:COM1:9600,8,X,1: "},
        {"printer.output", "com:COM1:9600,8,N,3", "[printer] output=com:COM1:9600,8,N,3: "},
        {"printer.output", "com:COM1:9600,8,N", "[printer] output=com:COM1:9600,8,N: "},
        {"printer.output", "spooler:", "[printer] output=spooler:: "},
        {"printer.output", "file:", "[printer] output=file:: "},
        {"printer.paper", "70", "[printer] paper=70: the paper is 80 or 58 (mm)"},
        {"printer.cut", "half", "[printer] cut=half: cut is full, partial or none"},
        {"printer.feed", "-1", "[printer] feed=-1: "},
        {"printer.encoding", "utf-8", "[printer] encoding=utf-8: "},
        {"printer.status", "maybe", "[printer] status=maybe: "},
        {"printer.timeout", "50", "[printer] timeout=50: "},
        {"drawer.output", "usb", "[drawer] output=usb: "},
        {"drawer.pin", "3", "[drawer] pin=3: the pin is 2 or 5"},
        {"drawer.on", "600", "[drawer] on=600: "},
        {"drawer.off", "0", "[drawer] off=0: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        StationConfig config;
        std::string error;
        // The map holds just this one key; all others are absent and take their defaults, so the
        // refusal can come from nothing else.
        EXPECT_FALSE(parse({{c.key, c.value}}, config, error));
        // Position 0 means the message starts with the expected text. Most cases give only the
        // "[section] key=value: " part and leave the wording after it free.
        EXPECT_EQ(error.find(c.error), 0u) << error;
    }
}

TEST(Station, PulseAndStatusBytes)
{
    // The times are sent halved: 100 ms becomes 50 (0x32) and 500 ms becomes 250 (0xFA). The
    // length 5 is needed because pin 2 is sent as a zero byte, where a plain C string would end.
    EXPECT_EQ(escpos::drawer_pulse(2, 100, 500), std::string("\x1Bp\x00\x32\xFA", 5));
    // Odd times round down: 61 ms gives 30 (0x1E) and 3 ms gives 1. Pin 5 is sent as 1.
    EXPECT_EQ(escpos::drawer_pulse(5, 61, 3), std::string("\x1Bp\x01\x1E\x01", 5));
    struct Case {
        // One reply byte for each status query, the first being the reply to DLE EOT 1, as the
        // last case's message says.
        unsigned char answers[3];
        bool ready;
        const char *reason, *warning;
    } cases[] = {
        {{0x16, 0x12, 0x12}, true, "", ""},
        {{0x16, 0x12, 0x1E}, true, "", "paper near end"},
        {{0x1E, 0x16, 0x12}, false, "cover open", ""},
        {{0x1E, 0x32, 0x72}, false, "paper end", ""},
        {{0x12, 0x12, 0x72}, false, "paper end", ""},
        {{0x1E, 0x12, 0x12}, false, "offline", ""},
        {{0x00, 0x12, 0x12}, false, "bad status reply 0x00 to DLE EOT 1", ""},
    };
    // The more exact reason wins: a first byte 0x1E alone reads as offline, but with 0x16 in the
    // second it is cover open, and with 0x32 and 0x72 after it, paper end. A third byte of 0x72 is
    // enough by itself for paper end, while 0x1E there only warns and leaves the printer ready.
    for (const Case &c : cases) {
        PrinterStatus s = read_status(c.answers);
        EXPECT_EQ(s.ready, c.ready) << c.reason;
        EXPECT_EQ(s.reason, c.reason);
        EXPECT_EQ(s.warning, c.warning);
    }
}

}  // namespace
