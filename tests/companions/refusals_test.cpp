// scale-sim seen through the real DLL: the refusals of a real scale come
// back as the library's results, and its fault modes are ones the library
// recovers from.
#include <string.h>

#include <memory>

#include <gtest/gtest.h>

#include "programs.h"
#include "TARN_Interface.h"
#include "rig/host.h"

namespace {

class ThroughDll : public ::testing::Test {
protected:
    // A scale-sim on its script, up before the DLL is loaded and connects.
    void start(const std::string &script)
    {
        sim_.reset(new Program(SCALE_SIM_EXE, "--script \"" + temp_file("refusals.scale", script) + "\""));
        ASSERT_TRUE(sim_->started());
        ASSERT_TRUE(wait_for_port(3002));
        tarn_dll();
    }
    std::unique_ptr<Program> sim_;
};

TEST_F(ThroughDll, UnstableScaleRefusesToZero)
{
    start("unstable\n@2 stable\n");
    EXPECT_EQ(call(Conv::Cdecl, "send_zero"), 1);
    EXPECT_EQ(call(Conv::Stdcall, "send_zero"), RC_OK);
}

TEST_F(ThroughDll, TareOverCapacityIsRefused)
{
    start("overload\n");
    char buffer[256] = "keep";
    EXPECT_EQ(call(Conv::Cdecl, "set_tare_bykey", buffer), 3);
    strcpy(buffer, "15.5");
    EXPECT_EQ(call(Conv::Cdecl, "send_pre_tare", buffer), 4);
    EXPECT_STREQ(buffer, "15.5");  // refusals leave the buffer alone
    EXPECT_EQ(call(Conv::Cdecl, "send_zero"), 3);
}

TEST_F(ThroughDll, ReadingsCarryTheBracketMarks)
{
    start("overload\n@2 load -0.4\n@3 load 1.5\n");
    char reading[32] = {};
    EXPECT_EQ(call(Conv::Cdecl, "read_standard", reading), -2);
    EXPECT_EQ(std::string(reading + 1), "\xA9\xB3\xA9\xA5\xA9\xB7 P00.0000");
    EXPECT_EQ(call(Conv::Cdecl, "read_standard", reading), -1);
    EXPECT_EQ(std::string(reading + 1), "\xA9\xBB\xA9\xA5\xA9\xBF P00.0000");
    EXPECT_EQ(call(Conv::Cdecl, "read_standard", reading), RC_OK);
    EXPECT_EQ(reading[0], 2);  // stable, not at zero, no tare
    EXPECT_STREQ(reading + 1, "01.5000P00.0000");
}

TEST_F(ThroughDll, FaultModesAreOnesTheLibraryRecoversFrom)
{
    // 1: connection closed, 2: a stray frame before the reply, 4: reset.
    start("load 0.25\n@1 close\n@2 stray\n@4 reset\n");
    char reading[32] = {};
    EXPECT_EQ(call(Conv::Cdecl, "read_standard", reading), RC_OK);
    EXPECT_STREQ(reading + 1, "00.2500P00.0000");
    char buffer[256] = {};
    EXPECT_EQ(call(Conv::Cdecl, "send_tare", buffer), RC_OK);  // reads (3), tares after the reset (5)
    EXPECT_STREQ(buffer, "0.2500");
}

}  // namespace
