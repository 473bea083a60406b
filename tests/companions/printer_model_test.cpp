// The virtual printer's model: what it prints from a byte stream, and what
// it answers to status queries in each state.
#include <string>

#include <gtest/gtest.h>

#include "printer_model.h"

namespace {

// Drives PrinterModel with byte streams and reads back what it recorded: paper text, rows,
// commands, cuts and pulses, plus the status answers that take returns. Paper text is UTF-8 with
// fed rows left out, while rows keep the raw bytes and size multipliers. Some streams go in one
// byte at a time, so parsing state has to survive between calls.
TEST(PrinterModel, WrapsACharacterThatDoesNotFitOntoTheNextRow)
{
    PrinterModel p(8);
    // Eight letters fill the row without adding an empty one. After seven, one column is left, so
    // the two-column character moves down whole. GS ! 0x11 doubles the width, so four letters fill
    // the row and e wraps.
    p.take(std::string("\x1B@\x1C&") + "abcdefgh\n" + "abcdefghi\n" + "abcdefg\xBA\xCF\n" +
           "\x1D!\x11" "abcde\n");
    EXPECT_EQ(p.paper_text(), "abcdefgh\r\nabcdefgh\r\ni\r\nabcdefg\r\n合\r\nabcd\r\ne\r\n");
    EXPECT_EQ(p.rows().back().width, 2);
    EXPECT_EQ(p.rows().back().height, 2);
}

TEST(PrinterModel, InChineseModeAFourByteCodeIsOneCharacterOfTwoColumns)
{
    PrinterModel p(4);
    // The second and fourth bytes are also the ASCII digits 2 and 6, which would print on their
    // own if the code were split.
    std::string kanji = "\x95\x32\x82\x36";  // 𠀀
    std::string stream = "\x1B@\x1C&a" + kanji + kanji + "\n";
    for (char c : stream)  // split anywhere, it stays whole
        p.take(std::string(1, c));
    EXPECT_EQ(p.paper_text(), "a𠀀\r\n𠀀\r\n");
    EXPECT_EQ(p.rows()[1].bytes, kanji);
}

TEST(PrinterModel, OutsideChineseModeAHighByteIsOneColumn)
{
    PrinterModel p(8);
    p.take("\x1B@\xBA\xCF\n");
    EXPECT_EQ(p.paper_text(), "\xEF\xBF\xBD\xEF\xBF\xBD\r\n");
}

TEST(PrinterModel, CommandsSplitAcrossReceivesAreWholeOnceComplete)
{
    PrinterModel p(48);
    // The length is given because GS V 0 contains a NUL, which would otherwise end the string.
    std::string stream = std::string("\x1B@\x1D!\x01Hi\n\x1B" "d\x02\x1DV\x00\x1Bp\x01\x19\xFA", 19);
    for (char c : stream)
        p.take(std::string(1, c));
    EXPECT_EQ(p.commands(), (std::vector<std::string>{"ESC @", "GS ! 0x01", "text", "LF", "ESC d 2",
                                                      "GS V 0", "ESC p 1 25 250"}));
    EXPECT_EQ(p.paper_text(), "Hi\r\n");
    EXPECT_EQ(p.rows().size(), 3u);  // and two fed rows
    EXPECT_EQ(p.cuts(), std::vector<std::string>{"full"});
    // Pulse times count in units of 2 ms: 0x19 is 25, so 50 ms, and 0xFA is 250, so 500 ms.
    EXPECT_EQ(p.pulses(), std::vector<std::string>{"pin 5 50 ms on 500 ms off"});
}

// As the printers do: an off time shorter than the on time is the on time.
TEST(PrinterModel, APulsesOffTimeIsAtLeastItsOnTime)
{
    PrinterModel p(48);
    // 0x64 gives 200 ms on and 0x1E only 60 ms off, which is raised to 200.
    p.take(std::string("\x1Bp\x00\x64\x1E", 5));
    p.take(std::string("\x1Bp\x00\x1E\x64", 5));
    EXPECT_EQ(p.pulses(), (std::vector<std::string>{"pin 2 200 ms on 200 ms off",
                                                    "pin 2 60 ms on 200 ms off"}));
}

TEST(PrinterModel, AnswersStatusFromItsStateAndPrintsNothingWhenStopped)
{
    struct Case {
        PrinterState state;
        std::string answers;
        bool prints;
    } cases[] = {
        {PrinterState::Ready, "\x12\x12\x12", true},
        {PrinterState::NearEnd, "\x12\x12\x1E", true},
        {PrinterState::PaperEnd, "\x1A\x32\x7E", false},
        {PrinterState::CoverOpen, "\x1A\x16\x12", false},
        {PrinterState::Offline, "\x1A\x12\x12", false},
        {PrinterState::Silent, "", true},
    };
    for (const Case &c : cases) {
        PrinterModel p(48);
        p.set_state(c.state);
        // Three queries go in one call and each gets one byte back, even from a stopped printer;
        // only Silent returns nothing, and it still prints.
        EXPECT_EQ(p.take("\x10\x04\x01\x10\x04\x02\x10\x04\x04"), c.answers);
        p.take("x\n");
        EXPECT_EQ(p.paper_text(), c.prints ? "x\r\n" : "");
    }
}

}  // namespace
