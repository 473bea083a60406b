// The simulated services under connections that stay and say nothing: every
// connection is served or closed, never taken in and left unread, and the
// till's own link keeps working however many of them come.
#include <winsock2.h>

#include <fstream>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "TARN_Interface.h"
#include "common/listen.h"
#include "idle_connections.h"
#include "programs.h"
#include "rig/host.h"

namespace {

const std::string READ_STANDARD("\x02\x00\x95\x08\x00\x00\x0D\x0A", 8);
const int MANY = 150;  // more than one select() set holds

std::string file_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// True once the file at path holds text, within 15 s (a bound for a loaded
// machine: a passing case goes on as soon as it does).
bool file_comes_to_hold(const std::string &path, const std::string &text)
{
    for (int waited = 0; waited < 15000; waited += 20) {
        if (file_text(path).find(text) != std::string::npos)
            return true;
        Sleep(20);
    }
    return false;
}

class IdleConnections : public ::testing::Test {
protected:
    void SetUp() override
    {
        start_sockets();
        screen_ = temp_file("idle-screen.txt", "");
        scale_.reset(new Program(SCALE_SIM_EXE, "--script \"" +
                                                    temp_file("idle.scale", "load 0.25\n") + "\""));
        display_log_ = temp_file("idle-display.log", "");
        display_.reset(new Program(DISPLAY_SIM_EXE, "--quiet --screen \"" + screen_ + "\"",
                                   display_log_));
        ASSERT_TRUE(wait_for_port(3002));
        ASSERT_TRUE(wait_for_port(3005));
    }

    // A reading and a product on the display through the DLL, each seen to
    // arrive (the display's screen file shows the product).
    void till_reads_and_shows(const char *product)
    {
        char reading[32] = {};
        EXPECT_EQ(call(Conv::Cdecl, "read_standard", reading), RC_OK);
        EXPECT_STREQ(reading + 1, "00.2500P00.0000");
        EXPECT_EQ(call(Conv::Cdecl, "ShowProduct", product, 308, 1, 1, "kg", 0), RC_OK);
        EXPECT_TRUE(file_comes_to_hold(screen_, product)) << product << " never shown; the screen:\n"
                           << file_text(screen_) << "what the display took:\n"
                           << file_text(display_log_);
    }

    std::string screen_, display_log_;
    std::unique_ptr<Program> scale_, display_;
};

TEST_F(IdleConnections, TheTillIsServedBesideThemAndAfterThem)
{
    HeldConnections idle;
    ASSERT_EQ(idle.open(3002, MANY), MANY);
    ASSERT_EQ(idle.open(3005, MANY), MANY);
    tarn_dll();  // the start-up connects after them
    till_reads_and_shows("Apples");
    // Now the till's links are the ones idle longest.
    ASSERT_EQ(idle.open(3002, MANY), MANY);
    ASSERT_EQ(idle.open(3005, MANY), MANY);
    till_reads_and_shows("Pears");
}

TEST_F(IdleConnections, EachIsAnsweredOrClosedAndTheNewestAreAnswered)
{
    HeldConnections idle;
    ASSERT_EQ(idle.open(3002, MANY), MANY);
    int answered = 0, closed = 0, newest_answered = 0;
    for (int i = 0; i < MANY; ++i) {
        SOCKET s = idle.sockets()[i];
        send(s, READ_STANDARD.data(), (int)READ_STANDARD.size(), 0);
        std::string answer = answer_within(s, 5000);
        SCOPED_TRACE("connection " + std::to_string(i));
        ASSERT_NE(answer, "") << "taken in and never answered";
        if (answer == "closed") {
            ++closed;
            continue;
        }
        EXPECT_EQ(answer.substr(0, 3), std::string("\x02\x00\x95", 3));
        ++answered;
        if (i >= MANY - 50)
            ++newest_answered;
    }
    EXPECT_EQ(newest_answered, 50);
    EXPECT_EQ(answered + closed, MANY);
}

// The screen file while a reader holds it open, as a viewer polling it
// does: the simulator cannot replace it then, and the screen it could not
// put in place comes once the reader lets go instead of being lost.
using SimulatedDisplay = IdleConnections;

TEST_F(SimulatedDisplay, AScreenFileHeldByAReaderIsWrittenOnceItIsReleased)
{
    tarn_dll();
    HANDLE reader = CreateFileA(screen_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_EQ(call(Conv::Cdecl, "ShowProduct", "Plums", 308, 1, 1, "kg", 0), RC_OK);
    // The simulator names each command after it has tried to draw it.
    EXPECT_TRUE(file_comes_to_hold(display_log_, "showproduct")) << file_text(display_log_);
    EXPECT_EQ(file_text(screen_).find("Plums"), std::string::npos);
    CloseHandle(reader);
    EXPECT_TRUE(file_comes_to_hold(screen_, "Plums")) << file_text(screen_);
}

}  // namespace
