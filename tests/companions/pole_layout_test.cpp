// The pole display's station.ini keys, the fitting of text to a row, and
// the virtual displays' decoding, without a service in between.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pole_layout.h"
#include "pole_model.h"

namespace {

// Checks three layers separately, then together. The configuration tests answer parse_pole_config
// from a map whose names are "section.key", so no ini file is read. The fitting test calls
// fit_text directly. The model tests feed raw bytes to PoleModel::take and read back the screen,
// code table, initialisation count and faults, all of which build up over successive calls. The
// last test sends the output of pole_init_bytes, vfd_bytes and led8_bytes into a model, so encoder
// and decoder must agree.
IniLookup keys(std::map<std::string, std::string> values)
{
    // The map is captured by value because the returned lookup outlives the parameter.
    return [values](const char *section, const char *key) -> std::optional<std::string> {
        auto found = values.find(std::string(section) + "." + key);
        // An absent key gives nullopt, which stays distinct from a key present with an empty
        // value.
        if (found == values.end())
            return std::nullopt;
        return found->second;
    };
}

TEST(PoleConfig, DeviceForms)
{
    struct Case {
        const char *device;
        OutputKind kind;
        const char *target;
        // Holds the baud rate for com rows and the port for tcp rows; the kind decides which field
        // it is compared with.
        int port_or_baud;
    } cases[] = {
        {"com:COM2:9600,8,N,1", OutputKind::Com, "COM2", 9600},
        {"com:com3:19200", OutputKind::Com, "COM3", 19200},
        {"com:COM4", OutputKind::Com, "COM4", 9600},
        {"tcp:192.168.1.70:4001", OutputKind::Tcp, "192.168.1.70", 4001},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.device);
        PoleConfig config;
        std::string error;
        ASSERT_TRUE(parse_pole_config(keys({{"display.device", c.device}}), config, error)) << error;
        EXPECT_EQ(config.device.kind, c.kind);
        EXPECT_EQ(config.device.target, c.target);
        EXPECT_EQ(c.kind == OutputKind::Com ? config.device.baud : config.device.port, c.port_or_baud);
        // The text keeps the entry as written: com:com3:19200 stays lower case here although its
        // target becomes COM3.
        EXPECT_EQ(config.device.text, c.device);
    }
}

TEST(PoleConfig, DefaultsAndEveryKey)
{
    PoleConfig config;
    std::string error;
    ASSERT_TRUE(parse_pole_config(keys({}), config, error));
    EXPECT_EQ(config.device.kind, OutputKind::Preview);  // not configured
    EXPECT_EQ(config.protocol, PoleProtocol::Vfd);
    EXPECT_EQ(config.columns, 20);
    EXPECT_EQ(config.rows, 2);
    EXPECT_EQ(config.encoding, PoleEncoding::Gb2312);
    EXPECT_EQ(config.welcome[0], "WELCOME");
    // The same config is parsed a second time, over the defaults from the first. Welcome keys
    // count from 1 and the array from 0, so display.welcome4 lands in welcome[3]. LED8 is accepted
    // in capitals, and the blanks around Hello are dropped.
    ASSERT_TRUE(parse_pole_config(keys({{"display.protocol", "LED8"},
                                        {"display.columns", "40"},
                                        {"display.rows", "4"},
                                        {"display.encoding", "ascii"},
                                        {"display.table", "15"},
                                        {"display.timeout", "250"},
                                        {"display.retry", "5000"},
                                        {"display.welcome1", " Hello "},
                                        {"display.welcome4", "four"}}),
                                  config, error))
        << error;
    EXPECT_EQ(config.protocol, PoleProtocol::Led8);
    EXPECT_EQ(config.columns, 40);
    EXPECT_EQ(config.rows, 4);
    EXPECT_EQ(config.encoding, PoleEncoding::Ascii);
    EXPECT_EQ(config.table, 15);
    EXPECT_EQ(config.timeout_ms, 250);
    EXPECT_EQ(config.retry_ms, 5000);
    EXPECT_EQ(config.welcome[0], "Hello");
    EXPECT_EQ(config.welcome[1], "");
    EXPECT_EQ(config.welcome[3], "four");
}

TEST(PoleConfig, ValuesThatCannotBeUsedSayWhich)
{
    struct Case {
        const char *key, *value, *error;
    } cases[] = {
        {"device", "com:COM2:9600,7,E,1", "[display] device=com:COM2:9600,7,E,1: "},
        {"device", "tcp:192.168.1.70", "[display] device=tcp:192.168.1.70: "},
        {"device", "usb:1", "[display] device=usb:1: "},
        {"protocol", "lcd", "[display] protocol=lcd: the protocol is vfd or led8"},
        {"columns", "8", "[display] columns=8: columns is 16 to 40"},
        {"rows", "1", "[display] rows=1: rows is 2 to 4"},
        {"encoding", "big5", "[display] encoding=big5: encoding is gb2312 or ascii"},
        {"timeout", "10", "[display] timeout=10: timeout is 100 to 30000 (ms)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        PoleConfig config;
        // 33 is inside the accepted 16 to 40 but is not the default 20, so a failed parse that
        // reset or partly filled the config would show.
        config.columns = 33;
        std::string error;
        EXPECT_FALSE(parse_pole_config(keys({{std::string("display.") + c.key, c.value}}), config,
                                       error));
        // Only the start of the message is compared; the device rows end after the colon and
        // space, which leaves the wording of the reason open.
        EXPECT_EQ(error.substr(0, strlen(c.error)), c.error) << error;
        EXPECT_EQ(config.columns, 33);  // left as it was
    }
}

TEST(PoleLayout, TextFitsTheRowAndNeverCutsAChineseCharacter)
{
    struct Case {
        const char *text;
        int columns;
        PoleEncoding encoding;
        const char *row;
        // Counts bytes of the input, not columns or bytes of the row. With four letters in 5
        // columns the two-column character does not fit, so 4 bytes are consumed and the fifth
        // column stays unused; with three letters it fits and all 5 are. In ASCII four bytes are
        // consumed for two marks.
        size_t consumed;
    } cases[] = {
        {"abc", 20, PoleEncoding::Gb2312, "abc", 3},
        {"abcd\xC6\xBB", 5, PoleEncoding::Gb2312, "abcd", 4},
        {"abc\xC6\xBB", 5, PoleEncoding::Gb2312, "abc\xC6\xBB", 5},
        {"\x81\x40x", 5, PoleEncoding::Gb2312, "??x", 3},     // GBK, not GB2312
        {"\xC6\xBB\xB9\xFB", 5, PoleEncoding::Ascii, "??", 4},  // one mark a character
        {"a\tb\x7F" "c", 9, PoleEncoding::Gb2312, "a b c", 5},
        {"x\xC6", 5, PoleEncoding::Gb2312, "x?", 2},  // a lead byte without its trail
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        size_t consumed = 0;
        EXPECT_EQ(fit_text(c.text, c.columns, c.encoding, &consumed), c.row);
        EXPECT_EQ(consumed, c.consumed);
    }
}

TEST(PoleModel, VfdDecodesTheCommandsAndReportsWhatItCannotTake)
{
    PoleModel vfd(false, 20, 2);
    // ESC @ initialises, ESC t 2 sets the table, and US $ 3 2 puts the cursor at column 3 of row
    // 2. Hence two blanks, four columns of Chinese and 14 blanks make up the 20.
    vfd.take(std::string("\x1B@\x1Bt\x02\x0C\x1F$\x03\x02\xC6\xBB\xB9\xFB", 14));
    EXPECT_EQ(vfd.screen(), (std::vector<std::string>{std::string(20, ' '),
                                                       "  苹果" + std::string(14, ' ')}));
    EXPECT_EQ(vfd.table(), 2);
    EXPECT_EQ(vfd.initialised(), 1);
    EXPECT_TRUE(vfd.faults().empty());
    vfd.take("\x1F$\x14\x01\xC6\xBB");  // column 20: no room for two
    // 0x15 is column 21, one past the last, and the fault reports it in decimal.
    vfd.take("\x1F$\x15\x01");
    vfd.take("\x07");
    EXPECT_EQ(vfd.faults(), (std::vector<std::string>{"a Chinese character cut at the end of row 1",
                                                       "cursor outside the display: US $ 21 1",
                                                       "unknown byte 0x07"}));
}

TEST(PoleModel, Led8ShowsTheNumberAndTheLamp)
{
    PoleModel led(true);
    // ESC s 4 lights the change lamp; the number after ESC Q A runs up to the carriage return.
    led.take("\x1B@\x0C\x1Bs4\x1BQA3.72\r");
    EXPECT_EQ(led.screen(), std::vector<std::string>{"[change] 3.72"});
    led.take("\x0C\x1Bs0");
    EXPECT_EQ(led.screen(), std::vector<std::string>{"[off]"});
    // Nine digits are one too many for the display, and the lamp fault names the byte sent, 0x39,
    // which is the character 9.
    led.take("\x1BQA123456789\r\x1Bs9");
    EXPECT_EQ(led.faults(), (std::vector<std::string>{"not a number for 8 digits: 123456789",
                                                       "no lamp 0x39"}));
}

// A write cut short by its time-out leaves a command open on the display;
// the bytes that open it again must not be taken as its parameters.
TEST(PoleModel, OpeningAgainAfterACutCommandInitialisesWhole)
{
    // US $ takes two parameters, so it is cut both before the first and between them. The last
    // entry is a lead byte still waiting for its trail byte.
    const char *const cuts[] = {"\x1Bt", "\x1F$", "\x1F$\x01", "\x1B", "\x1F", "\xC6"};
    PoleConfig config;
    config.table = 7;
    for (const char *cut : cuts) {
        SCOPED_TRACE(testing::PrintToString(std::string(cut)));
        PoleModel vfd(false);
        // Table 2 is set first so that the 7 expected below can come only from the second opening.
        // This ESC @ is the first of the two initialisations counted.
        vfd.take(std::string("\x1B@\x1Bt\x02\x0C") + cut);
        vfd.take(pole_init_bytes(config) + vfd_bytes(config, {"Hello", "World"}));
        EXPECT_EQ(vfd.table(), 7);
        EXPECT_EQ(vfd.initialised(), 2);
        EXPECT_EQ(vfd.screen(), (std::vector<std::string>{"Hello" + std::string(15, ' '),
                                                           "World" + std::string(15, ' ')}));
    }
    config.protocol = PoleProtocol::Led8;
    PoleModel led(true);
    // The number is left open after 12, with no carriage return; those digits must not run into
    // the 6.28 that follows.
    led.take("\x1B@\x1BQA12");
    led.take(pole_init_bytes(config) + led8_bytes({2, "6.28"}));
    EXPECT_EQ(led.initialised(), 2);
    EXPECT_EQ(led.screen(), std::vector<std::string>{"[total] 6.28"});
}

}  // namespace
