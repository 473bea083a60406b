// The four display commands as the display service receives them.
#include <functional>
#include <string>
#include <vector>

#include "rig/fake_service.h"
#include "rig/host.h"

namespace {

// Cuts to width and pads with spaces, counting bytes and not characters: field("2.50", 10) is the
// four characters and six spaces.
std::string field(const std::string &text, size_t width)
{
    std::string f = text.substr(0, width);
    f.resize(width, ' ');
    return f;
}

// The 20 bytes that open each command: "CMD" in 4 and the command's name in 16.
std::string head(const char *name)
{
    return field("CMD", 4) + field(name, 16);
}

// The service is a member, so it listens on its port before SetUp asks for the library. The tests
// with no service at start-up use DisplayStopped instead.
class Display : public BothConventions {
protected:
    void SetUp() override { ASSERT_NE(tarn_dll(), nullptr); }
    FakeService service{3005};

    // Takes what has come in since the last call, so each check sees only its own command;
    // expect_none says that silence is the expected outcome.
    std::string sent(bool expect_none = false) { return service.new_bytes(expect_none); }
};

TEST_P(Display, SendsTheDocumentedBytes)
{
    ASSERT_EQ(call("ShowOrHideForm", 1), 240);
    // Written out byte by byte so that the frame is checked without the help of head(), which the
    // later tests build on.
    const unsigned char showform[] = {0x43, 0x4D, 0x44, 0x20, 0x73, 0x68, 0x6F, 0x77, 0x66, 0x6F,
                                      0x72, 0x6D, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20};
    EXPECT_EQ(sent(), std::string((const char *)showform, sizeof showform));

    ASSERT_EQ(call("ShowBalance", 1234, 0, 5), 240);
    // Amounts are passed in hundredths and sent with two decimals, each in 10 bytes: 1234 becomes
    // 12.34 and 5 becomes 0.05.
    EXPECT_EQ(sent(), "CMD showbalance     12.34     0.00      0.05      ");
}

// The fixture is handed to run because call() belongs to it.
struct FieldCase {
    const char *what;
    std::function<int(Display &)> run;
    std::string expected;
};

// Fields have fixed places and no separators, so a full one runs straight into the next: 9999 and
// -999 arrive as "9999-999". ShowProduct is always 76 bytes (20 + 30 + 10 + 4 + 4 + 4 + 4) and
// ShowDisplayText 232, with empty texts sent as spaces.
TEST_P(Display, WritesEachFieldLeftAlignedInItsWidth)
{
    const std::string text30(30, 'p'), text200(200, 't');
    const char gb_name[] = "\xC6\xBB\xB9\xFB";  // two GB2312 characters, passed unconverted
    const std::vector<FieldCase> cases = {
        {"product text of 30 bytes",
         [&](Display &d) { return d.call("ShowProduct", text30.c_str(), 250, 1, 3, "kg", 2); },
         head("showproduct") + text30 + field("2.50", 10) + field("1", 4) + field("3", 4) +
             field("kg", 4) + field("2", 4)},
        {"largest amount, 8-bit text",
         [&](Display &d) { return d.call("ShowProduct", gb_name, 999999, 0, 0, "", 0); },
         head("showproduct") + field(gb_name, 30) + "9999.99   " + field("0", 4) +
             field("0", 4) + field("", 4) + field("0", 4)},
        {"number 1234 with an empty short text",
         [&](Display &d) { return d.call("ShowProduct", "x", 5, 2, 1234, "", 3); },
         head("showproduct") + field("x", 30) + field("0.05", 10) + field("2", 4) + "1234" +
             "    " + field("3", 4)},
        {"negative number",
         [&](Display &d) { return d.call("ShowProduct", "x", 0, 0, -999, "abcd", 0); },
         head("showproduct") + field("x", 30) + field("0.00", 10) + field("0", 4) + "-999" +
             "abcd" + field("0", 4)},
        {"text of 200 bytes",
         [&](Display &d) { return d.call("ShowDisplayText", 9999, -999, 72, text200.c_str()); },
         head("displaytext") + "9999" + "-999" + field("72", 4) + text200},
        {"empty text",
         [&](Display &d) { return d.call("ShowDisplayText", 1, 2, 12, ""); },
         head("displaytext") + field("1", 4) + field("2", 4) + field("12", 4) +
             std::string(200, ' ')},
        {"balance of the largest amounts",
         [&](Display &d) { return d.call("ShowBalance", 999999, 100, 99); },
         head("showbalance") + field("9999.99", 10) + field("1.00", 10) + field("0.99", 10)},
    };
    for (const FieldCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.run(*this), 240);
        EXPECT_EQ(sent(), c.expected);
    }
}

// Any value but 1 hides the form, 2 and -1 included, so this is not a test for nonzero.
TEST_P(Display, OnlyShowOneShowsTheForm)
{
    for (int show : {0, 2, -1, 1}) {
        SCOPED_TRACE(show);
        EXPECT_EQ(call("ShowOrHideForm", show), 240);
        EXPECT_EQ(sent(), head(show == 1 ? "showform" : "hideform"));
    }
}

struct LimitCase {
    std::function<int(Display &)> run;
    bool accepted;
};

// Most cases come in pairs, the last value that fits and the first that does not. A four-byte
// number runs from -999 to 9999, amounts from 0 to 999999 and the text size from 12 to 72.
TEST_P(Display, RefusesArgumentsOutsideTheirFieldsAndSendsNothing)
{
    // The cases below keep only pointers into these strings, so they must outlive the vector's
    // use.
    const std::string p30(30, 'p'), p31(31, 'p'), t200(200, 't'), t201(201, 't');
    const char *null_text = nullptr;
    // Builds a case from plain arguments. The capture by value copies them into the returned
    // function, which runs later, after the parameters are gone.
    auto product = [](const char *text, int amount, int first, int number, const char *shortText,
                      int second) {
        return [=](Display &d) {
            return d.call("ShowProduct", text, amount, first, number, shortText, second);
        };
    };
    auto text = [](int first, int second, int size, const char *t) {
        return [=](Display &d) { return d.call("ShowDisplayText", first, second, size, t); };
    };
    auto balance = [](int a, int b, int c) {
        return [=](Display &d) { return d.call("ShowBalance", a, b, c); };
    };
    const std::vector<LimitCase> cases = {
        {product(p30.c_str(), 0, 0, 0, "", 0), true},
        {product(p31.c_str(), 0, 0, 0, "", 0), false},
        {product(null_text, 0, 0, 0, "", 0), false},
        {product("x", -1, 0, 0, "", 0), false},
        {product("x", 999999, 0, 0, "", 0), true},
        {product("x", 1000000, 0, 0, "", 0), false},
        {product("x", 0, -1, 0, "", 0), false},
        {product("x", 0, 2, 0, "", 0), true},
        {product("x", 0, 3, 0, "", 0), false},
        {product("x", 0, 0, 0, "abcd", 0), true},
        {product("x", 0, 0, 0, "abcde", 0), false},
        {product("x", 0, 0, 0, null_text, 0), false},
        {product("x", 0, 0, 9999, "", 0), true},
        {product("x", 0, 0, 10000, "", 0), false},
        {product("x", 0, 0, -999, "", 0), true},
        {product("x", 0, 0, -1000, "", 0), false},
        {product("x", 0, 0, 0, "", -1), false},
        {product("x", 0, 0, 0, "", 3), true},
        {product("x", 0, 0, 0, "", 4), false},
        {text(0, 0, 11, ""), false},
        {text(0, 0, 12, ""), true},
        {text(0, 0, 72, t200.c_str()), true},
        {text(0, 0, 73, ""), false},
        {text(0, 0, 24, t201.c_str()), false},
        {text(0, 0, 24, null_text), false},
        {text(-1000, 0, 24, ""), false},
        {text(10000, 0, 24, ""), false},
        {text(0, -1000, 24, ""), false},
        {text(0, 10000, 24, ""), false},
        {balance(0, 0, 0), true},
        {balance(-1, 0, 0), false},
        {balance(1000000, 0, 0), false},
        {balance(0, -1, 0), false},
        {balance(0, 1000000, 0), false},
        {balance(0, 0, -1), false},
        {balance(0, 0, 1000000), false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        // 240 means accepted and 255 refused.
        EXPECT_EQ(cases[i].run(*this), cases[i].accepted ? 240 : 255);
        // Reading after each case also empties the service, so a command sent by one case cannot
        // be counted for the next.
        EXPECT_EQ(sent(!cases[i].accepted).empty(), !cases[i].accepted);
    }
}

// A link that died while idle must not cost the caller a command: the next call connects again and
// still returns 240.
TEST_P(Display, ResendsOnANewConnectionAfterTheServiceResetTheLink)
{
    // No command has been sent yet, so this link was opened by the library itself; it has to exist
    // before it can be reset.
    ASSERT_TRUE(service.wait_connections(1));
    service.reset_all();
    ASSERT_TRUE(service.wait_peer_gone());  // the reset has reached our end of the link
    EXPECT_EQ(call("ShowBalance", 100, 200, 300), 240);
    ASSERT_TRUE(service.wait_connections(2));
    ASSERT_TRUE(service.wait_requests(1));
    // Nothing reached the old link, and the whole command, head included, is on the new one.
    EXPECT_EQ(service.received(0), "");
    EXPECT_EQ(service.received(1), head("showbalance") + field("1.00", 10) + field("2.00", 10) +
                                       field("3.00", 10));
}

INSTANTIATE_BOTH_CONVENTIONS(Display);

// Has no service member, so nothing listens when the library starts.
class DisplayStopped : public BothConventions {};

// Without a service even good arguments give 255, the same value as a refusal, so the caller
// cannot tell the two apart.
TEST_P(DisplayStopped, EveryCallFailsWhateverItsArguments)
{
    ASSERT_NE(tarn_dll(), nullptr);
    EXPECT_EQ(call("ShowOrHideForm", 1), 255);
    EXPECT_EQ(call("ShowBalance", 1, 2, 3), 255);
    EXPECT_EQ(call("ShowBalance", -1, 2, 3), 255);
    EXPECT_EQ(call("ShowDisplayText", 1, 2, 24, "text"), 255);
    EXPECT_EQ(call("ShowProduct", "x", 0, 0, 0, "", 0), 255);
    // A service that starts listening afterwards is reached by the next call.
    FakeService service(3005);
    EXPECT_EQ(call("ShowOrHideForm", 0), 240);
    EXPECT_TRUE(service.wait_requests(1));
    EXPECT_EQ(service.all_received(), head("hideform"));
}

// The link is opened before the arguments are checked: the call returns 255 for the amount of -1,
// yet the service sees a connection.
TEST_P(DisplayStopped, ARefusedCallStillOpensTheLinkFirst)
{
    ASSERT_NE(tarn_dll(), nullptr);  // start-up found nothing listening
    FakeService service(3005);
    EXPECT_EQ(call("ShowBalance", -1, 0, 0), 255);
    EXPECT_TRUE(service.wait_connections(1));
    // Gives bytes sent by mistake time to arrive; checked at once, the service would look empty
    // either way.
    Sleep(50);
    EXPECT_EQ(service.all_received(), "");
}

INSTANTIATE_BOTH_CONVENTIONS(DisplayStopped);

}  // namespace
