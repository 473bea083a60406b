// display-service.exe between the real DLL and a virtual pole display, on a
// loopback port or on a pseudo-terminal linked as a COM port: what the
// customer sees after each display command, and a display that goes away or
// stalls.
#include <winsock2.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pole_config.h"
#include "programs.h"
#include "rig/host.h"
#include "rig/quelvane.h"
#include "virtual_pole.h"

namespace {

using Rows = std::vector<std::string>;

const char APPLES[] = "\xC6\xBB\xB9\xFB Apples";    // 苹果 Apples
const char BANANAS[] = "\xCF\xE3\xBD\xB6";          // 香蕉
const char WELCOME_GB[] = "\xBB\xB6\xD3\xAD\xB9\xE2\xC1\xD9";  // 欢迎光临

struct Step {
    const char *what;
    std::function<int()> call;
    Rows shows;
};

int product(const char *text, int amount, int number, const char *unit)
{
    return call(Conv::Cdecl, "ShowProduct", text, amount, 1, number, unit, 0);
}
int text(const char *t) { return call(Conv::Stdcall, "ShowDisplayText", 0, 0, 24, t); }
int balance(int total, int paid, int change)
{
    return call(Conv::Cdecl, "ShowBalance", total, paid, change);
}
int form(int show) { return call(Conv::Stdcall, "ShowOrHideForm", show); }

class PoleDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        quelvane_make_dir();
        remove_quelvane_file("station.ini");
    }
    void TearDown() override
    {
        service_.reset();
        remove_quelvane_file("station.ini");  // the other tests expect none
    }
    // station.ini's [display] with device= and further lines, then the
    // service started on it.
    void start(const std::string &device, const std::string &more = "")
    {
        write_quelvane_file("station.ini", "[display]\r\ndevice=" + device + "\r\n" + more);
        service_.reset(new Program(DISPLAY_SERVICE_EXE, "--quiet"));
        ASSERT_TRUE(wait_for_port(3005));
        ASSERT_NE(tarn_dll(), nullptr);
    }
    static std::string tcp(const VirtualPole &p) { return "tcp:127.0.0.1:" + std::to_string(p.port()); }
    void run_steps(VirtualPole &pole, const std::vector<Step> &steps)
    {
        for (const Step &s : steps) {
            SCOPED_TRACE(s.what);
            ASSERT_EQ(s.call(), 240);
            EXPECT_TRUE(pole.wait_screen(s.shows)) << testing::PrintToString(pole.screen());
        }
        EXPECT_EQ(pole.faults(), Rows{});
    }
    std::unique_ptr<Program> service_;
};

const std::string WELCOME_LINES =
    std::string("welcome1=") + WELCOME_GB + "\r\nwelcome2=TARN MARKET\r\n";

// The documented layout of a 20 x 2 VFD with the Chinese font.
const std::vector<Step> VFD_STEPS = {
    {"product: text, then quantity x unit price = amount",
     [] { return product(APPLES, 308, 1, "kg"); }, {"苹果 Apples", "1kg x 3.08 = 3.08"}},
    {"product: the unit price is the amount shared by the quantity",
     [] { return product(BANANAS, 1500, 3, ""); }, {"香蕉", "3 x 5.00 = 15.00"}},
    {"product: a long line closes up",
     [] { return product("Melon", 999999, 12, "kg"); }, {"Melon", "12kgx833.33=9999.99"}},
    {"product: no quantity, the amount alone",
     [] { return product("Bag", 10, 0, ""); }, {"Bag", "                0.10"}},
    {"product: a Chinese character that would be cut is left off",
     [] { return product("ABCDEFGHIJKLMNOPQRS\xC6\xBB", 100, 1, ""); },
     {"ABCDEFGHIJKLMNOPQRS", "1 x 1.00 = 1.00"}},
    {"text: wrapped over the rows, a Chinese character whole on the next",
     [] { return text("1234567890123456789\xBB\xB6\xD3\xAD Welcome"); },
     {"1234567890123456789", "欢迎 Welcome"}},
    {"text: what does not fit the rows is left off",
     [] { return text("\xBB\xB6\xD3\xAD\xB9\xE2\xC1\xD9 Welcome to the TARN MARKET today"); },
     {"欢迎光临 Welcome to", "the TARN MARKET toda"}},
    {"balance: the total alone before payment",
     [] { return balance(628, 0, 0); }, {"TOTAL           6.28", ""}},
    {"balance: paid and change under the total",
     [] { return balance(628, 1000, 372); }, {"TOTAL           6.28", "PAID 10.00  CHG 3.72"}},
    {"balance: large amounts with short labels",
     [] { return balance(999999, 999999, 999999); }, {"TOTAL        9999.99", "P 9999.99  C 9999.99"}},
    {"form shown: the welcome lines, centred",
     [] { return form(1); }, {"      欢迎光临", "    TARN MARKET"}},
    {"form hidden: clear", [] { return form(0); }, {"", ""}},
};

TEST_F(PoleDisplay, EachCommandShowsItsLayoutOnAVfd)
{
    VirtualPole pole(false);
    start(tcp(pole), WELCOME_LINES);
    run_steps(pole, VFD_STEPS);
}

TEST_F(PoleDisplay, VfdIsInitialisedThenEachScreenIsDrawnWhole)
{
    VirtualPole pole(false);
    start(tcp(pole), "table=3\r\n");
    ASSERT_EQ(product(APPLES, 308, 1, "kg"), 240);
    const std::string init = std::string("\r\r\x1B@\x1Bt\x03", 7), blank = "\x0C";
    const std::string shown = std::string("\x0C\x1F$\x01\x01") + APPLES +
                              "\x1F$\x01\x02" + "1kg x 3.08 = 3.08";
    ASSERT_TRUE(pole.wait_received(init.size() + blank.size() + shown.size()));
    EXPECT_EQ(pole.received(), init + blank + shown);
    EXPECT_EQ(pole.connections(), 1);
}

TEST_F(PoleDisplay, AsciiDisplayShowsAQuestionMarkForEachChineseCharacter)
{
    VirtualPole pole(false, 16, 2);
    start(tcp(pole), "encoding=ascii\r\ncolumns=16\r\n");
    run_steps(pole, {
        {"product", [] { return product(APPLES, 308, 1, "kg"); }, {"?? Apples", "1kgx3.08=3.08"}},
        {"balance on 16 columns", [] { return balance(999999, 999999, 999999); },
         {"TOTAL    9999.99", "9999.99  9999.99"}},
        {"form shown: the default welcome", [] { return form(1); },
         {"    WELCOME", ""}},
    });
}

TEST_F(PoleDisplay, FourRowsGiveThePaymentRowsOfTheirOwn)
{
    VirtualPole pole(false, 40, 4);
    start(tcp(pole), "columns=40\r\nrows=4\r\n");
    run_steps(pole, {
        {"balance", [] { return balance(628, 1000, 372); },
         {"TOTAL                               6.28",
          "PAID                               10.00",
          "CHANGE                              3.72", ""}},
        {"a character beyond GB2312 shows as two marks",
         [] { return text("\x81\x40 \xC6\xBB\xB9\xFB"); }, {"?? 苹果", "", "", ""}},
    });
}

// The 8-digit LED display: one number and the lamp that says what it is.
TEST_F(PoleDisplay, EachCommandShowsItsNumberAndLampOnAnLed8)
{
    VirtualPole pole(true);
    start(tcp(pole), "protocol=led8\r\n");
    run_steps(pole, {
        {"product: its amount, lamp price", [] { return product(APPLES, 308, 1, "kg"); },
         {"[price] 3.08"}},
        {"balance before payment: total", [] { return balance(628, 0, 0); }, {"[total] 6.28"}},
        {"balance with change: change", [] { return balance(628, 1000, 372); }, {"[change] 3.72"}},
        {"balance paid exactly: paid", [] { return balance(628, 628, 0); }, {"[paid] 6.28"}},
        {"form shown: dark", [] { return form(1); }, {"[off]"}},
        {"product again", [] { return product(BANANAS, 999999, 1, ""); }, {"[price] 9999.99"}},
    });
    // Text cannot be shown: the display keeps its number, and the next
    // command is the next thing it receives.
    size_t before = pole.received().size();
    ASSERT_EQ(text("Welcome"), 240);
    ASSERT_EQ(form(0), 240);
    ASSERT_TRUE(pole.wait_screen({"[off]"}));
    EXPECT_EQ(pole.received().substr(before), "\x0C\x1Bs0");
}

// A display unplugged: the DLL's calls go on succeeding at once, and when
// the display is back it gets the newest screen (the service tries it
// again every 200 ms).
TEST_F(PoleDisplay, UnpluggedDisplayGetsTheNewestScreenWhenBack)
{
    VirtualPole pole(false);
    start(tcp(pole), "retry=200\r\ntimeout=500\r\n");
    ASSERT_EQ(product(APPLES, 308, 1, "kg"), 240);
    ASSERT_TRUE(pole.wait_screen({"苹果 Apples", "1kg x 3.08 = 3.08"}));
    pole.set_unplugged(true);
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(balance(100 + i, 0, 0), 240);
    ASSERT_EQ(balance(628, 1000, 372), 240);
    size_t before = pole.received().size();
    pole.set_unplugged(false);
    EXPECT_TRUE(pole.wait_screen({"TOTAL           6.28", "PAID 10.00  CHG 3.72"}))
        << testing::PrintToString(pole.screen());
    // Plugged in again, it is initialised before it is drawn on.
    EXPECT_EQ(pole.received().substr(before, 7), std::string("\r\r\x1B@\x1Bt\x00", 7));
    int connections = pole.connections();
    ASSERT_EQ(form(0), 240);
    EXPECT_TRUE(pole.wait_screen({"", ""}));
    EXPECT_EQ(pole.connections(), connections);
    EXPECT_EQ(pole.faults(), Rows{});
}

// A display that drops the connection while nothing is sent to it (powered
// off and on, its converter restarted) is opened again and drawn the screen
// it was last sent, without waiting for the next command.
TEST_F(PoleDisplay, ADroppedDisplayIsOpenedAgainAndRedrawn)
{
    VirtualPole pole(false);
    start(tcp(pole), "retry=200\r\ntimeout=500\r\n");
    ASSERT_EQ(balance(628, 1000, 372), 240);
    const std::string screen = std::string("\x0C\x1F$\x01\x01") + "TOTAL           6.28" +
                               "\x1F$\x01\x02" + "PAID 10.00  CHG 3.72";
    ASSERT_TRUE(pole.wait_screen({"TOTAL           6.28", "PAID 10.00  CHG 3.72"}));
    size_t before = pole.received().size();
    pole.set_unplugged(true);  // its connection is reset
    pole.set_unplugged(false);
    const std::string init("\r\r\x1B@\x1Bt\x00", 7);
    EXPECT_TRUE(pole.wait_received(before + init.size() + screen.size()));
    EXPECT_EQ(pole.received().substr(before), init + screen);
    EXPECT_EQ(pole.connections(), 2);
    EXPECT_EQ(pole.faults(), Rows{});
}

// A display that takes nothing: commands go on succeeding until the
// service has found the stall (its write timed out, it opened the display
// again), far more than the sockets between the DLL and the display could
// hold were the service waiting for the display; and the display shows the
// last of them once it reads again.
TEST_F(PoleDisplay, StalledDisplayHoldsUpNoCommand)
{
    VirtualPole pole(false);
    start(tcp(pole), "retry=200\r\ntimeout=300\r\n");
    ASSERT_EQ(form(1), 240);
    ASSERT_TRUE(pole.wait_screen({"      WELCOME", ""}));
    pole.set_stalled(true);
    std::string line(200, 'x');
    int calls = 0;
    for (; pole.connections() < 2 && calls < 50000; ++calls) {
        line.replace(0, 5, std::to_string(10000 + calls % 90000));
        ASSERT_EQ(text(line.c_str()), 240) << calls;
    }
    EXPECT_GE(pole.connections(), 2) << calls << " calls";
    ASSERT_EQ(product(BANANAS, 1500, 3, ""), 240);
    pole.set_stalled(false);
    // The display is first drawn the screens of the calls made during the
    // stall, in order; on two busy CPUs it was still on them, a few hundred
    // a second, after 15 s (thousands of calls had been made before the
    // stall was found), so the newest screen is waited for up to 2 minutes.
    EXPECT_TRUE(pole.wait_screen({"香蕉", "3 x 5.00 = 15.00"}, 120000))
        << testing::PrintToString(pole.screen());
}

TEST_F(PoleDisplay, ServiceWithoutAUsableDisplayExits)
{
    struct Case {
        const char *ini;
    } cases[] = {{"[display]\r\nprotocol=vfd\r\n"}, {"[display]\r\ndevice=com:COM2:9600,7,E,1\r\n"},
                 {"[display]\r\ndevice=tcp:127.0.0.1:9000\r\nrows=9\r\n"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ini);
        write_quelvane_file("station.ini", c.ini);
        Program p(DISPLAY_SERVICE_EXE, "");
        EXPECT_EQ(p.wait_exit(10000), 1);
    }
}

TEST_F(PoleDisplay, TheSampleStationIniReadsAsItSays)
{
    ASSERT_TRUE(install_quelvane_program(STATION_SAMPLE, "station.ini"));
    PoleConfig c;
    std::string error;
    ASSERT_TRUE(parse_pole_config(station_ini_value, c, error)) << error;
    EXPECT_EQ(c.device.kind, OutputKind::Com);
    EXPECT_EQ(c.device.target, "COM2");
    EXPECT_EQ(c.device.baud, 9600);
    EXPECT_EQ(c.protocol, PoleProtocol::Vfd);
    EXPECT_EQ(c.columns, 20);
    EXPECT_EQ(c.rows, 2);
    EXPECT_EQ(c.encoding, PoleEncoding::Gb2312);
    EXPECT_EQ(c.welcome[0], "WELCOME");
    EXPECT_EQ(c.welcome[1], "");
    EXPECT_EQ(c.timeout_ms, 1000);
    EXPECT_EQ(c.retry_ms, 1000);
}

// The serial path: socat makes a pseudo-terminal, links it into the prefix
// as dosdevices\comN and carries its bytes to the virtual display's port.
// Each step has a port of its own, as Wine keeps a terminal open.
class SerialPole : public PoleDisplay {
protected:
    void SetUp() override
    {
        PoleDisplay::SetUp();
        if (!have_socat())
            GTEST_SKIP() << "socat is not installed";
    }
    bool bridge(const VirtualPole &p, int n)
    {
        return bridge_com(TARN_WINE_PREFIX, n, p.port(), 10);
    }
};

TEST_F(SerialPole, EachCommandShowsItsLayoutOnAVfdOnACom)
{
    VirtualPole pole(false);
    ASSERT_TRUE(bridge(pole, 8));
    start("com:COM8:9600,8,N,1", WELCOME_LINES);
    run_steps(pole, VFD_STEPS);
}

TEST_F(SerialPole, Led8OnACom)
{
    VirtualPole pole(true);
    ASSERT_TRUE(bridge(pole, 9));
    start("com:COM9:2400", "protocol=led8\r\n");
    run_steps(pole, {
        {"product", [] { return product(APPLES, 308, 1, "kg"); }, {"[price] 3.08"}},
        {"balance", [] { return balance(628, 1000, 372); }, {"[change] 3.72"}},
    });
}

}  // namespace
