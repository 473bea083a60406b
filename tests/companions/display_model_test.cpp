// display-sim's model: each command parsed by its fixed fields and drawn,
// code page 936 texts shown as UTF-8, malformed commands refused.
#include <string>

#include <gtest/gtest.h>

#include "display_model.h"

namespace {

// A command as the library lays it out: fields left-aligned, space-padded.
std::string command(const std::string &name, std::initializer_list<std::pair<std::string, int>> fields)
{
    // The head is 20 bytes: CMD and a space, then the name padded to 16. A name longer than 16
    // would wrap the unsigned subtraction, so names must fit.
    std::string out = "CMD " + name + std::string(16 - name.size(), ' ');
    // Widths count bytes, not characters: APPLES is 11 bytes, so a 30-byte field gets 19 spaces. A
    // text longer than its width would wrap the same way.
    for (const auto &f : fields)
        out += f.first + std::string(f.second - f.first.size(), ' ');
    return out;
}

const std::string APPLES = "\xC6\xBB\xB9\xFB Apples";  // 苹果 in code page 936

std::string show(Screen &screen, const std::string &bytes)
{
    std::string error;
    // ASSERT needs a void function, so a refused command is reported and rendering goes on.
    EXPECT_TRUE(apply_display_command(screen, bytes.data(), (int)bytes.size(), error)) << error;
    return render_screen(screen);
}

std::string line_of(const std::string &screen, const std::string &label)
{
    size_t at = screen.find("  " + label);
    return at == std::string::npos ? "" : screen.substr(at, screen.find('\n', at) - at);
}

TEST(DisplayModel, EachCommandRedrawsItsArea)
{
    struct Case {
        std::string bytes;
        const char *label;
        const char *line;
    } cases[] = {
        {command("showproduct", {{APPLES, 30}, {"3.08", 10}, {"1", 4}, {"1", 4}, {"kg", 4}, {"0", 4}}),
         "product", "  product : 苹果 Apples  3.08  [1 | 1 | kg | 0]"},
        {command("displaytext", {{"0", 4}, {"2", 4}, {"24", 4}, {"\xBB\xB6\xD3\xAD\xB9\xE2\xC1\xD9", 200}}),
         "text", "  text    : 欢迎光临  (size 24, 0/2)"},
        {command("showbalance", {{"12.34", 10}, {"0.00", 10}, {"0.05", 10}}), "balance",
         "  balance : 12.34 | 0.00 | 0.05"},
        {command("showform", {}), "form", "  form    : shown"},
        {command("hideform", {}), "form", "  form    : hidden"},
    };
    // One screen takes all five commands, so the count below reaches 5; hideform follows showform,
    // so hidden is a change and not the starting state.
    Screen screen;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(command_length(c.bytes.data(), (int)c.bytes.size()), (int)c.bytes.size());
        EXPECT_EQ(line_of(show(screen, c.bytes), c.label), c.line);
    }
    EXPECT_EQ(screen.commands, 5);
}

TEST(DisplayModel, EmptyScreenShowsAreasBlankAndFormHidden)
{
    std::string s = render_screen(Screen());
    EXPECT_EQ(line_of(s, "form"), "  form    : hidden");
    EXPECT_EQ(line_of(s, "product"), "  product : ");
    EXPECT_EQ(line_of(s, "balance"), "  balance : ");
}

TEST(DisplayModel, CommandLengthNeedsTheHeadAndKnowsTheFiveNames)
{
    std::string balance = command("showbalance", {{"1.00", 10}, {"2.00", 10}, {"3.00", 10}});
    // One byte short of the head gives 0. The 20 bytes of the head are enough to tell the whole
    // length: 20 + 3 x 10 = 50.
    EXPECT_EQ(command_length(balance.data(), 19), 0);
    EXPECT_EQ(command_length(balance.data(), 20), 50);
    // An unknown name, a wrong first word, and a known name with a letter added, which a prefix
    // match would accept.
    for (const std::string &bad : {command("showprice", {}), std::string("XMD showform        "),
                                   command("showformx", {})}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(command_length(bad.data(), (int)bad.size()), -1);
    }
}

TEST(DisplayModel, MalformedFieldsLeaveTheScreenAsItWas)
{
    Screen screen;
    // A valid balance goes in first, so that a refused command which blanked or changed the area
    // would differ from this picture.
    show(screen, command("showbalance", {{"1.00", 10}, {"2.00", 10}, {"3.00", 10}}));
    const std::string before = render_screen(screen);
    // The explicit length 20 keeps the NUL inside the padding, where a plain literal would end;
    // the last command has 30 bytes where showbalance needs 50.
    const std::string bad[] = {
        command("showbalance", {{"1.00", 10}, {"2.0", 10}, {"3.00", 10}}),
        command("showbalance", {{"1.00", 10}, {"", 10}, {"3.00", 10}}),
        command("showproduct", {{"x", 30}, {"1.00", 10}, {"one", 4}, {"1", 4}, {"", 4}, {"0", 4}}),
        command("displaytext", {{"0", 4}, {"0", 4}, {"", 4}, {"text", 200}}),
        std::string("CMD showform\0       ", 20),
        command("showbalance", {{"1.00", 10}}),  // too short for its name
    };
    for (const std::string &b : bad) {
        SCOPED_TRACE(b);
        std::string error;
        EXPECT_FALSE(apply_display_command(screen, b.data(), (int)b.size(), error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(render_screen(screen), before);
    }
}

}  // namespace
