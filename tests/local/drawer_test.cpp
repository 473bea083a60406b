// OpenCashDrawerEx through the DLL, with a stand-in drawer program that
// records every start.
#include <windows.h>

#include <string>
#include <vector>

#include "rig/host.h"
#include "rig/quelvane.h"

namespace {

const char *const program = "DrawerKick.exe";
const char *const starts_file = "DrawerKick.starts";
const std::string one_start = "cmd=[c:\\Quelvane\\DrawerKick.exe] show=0";

std::vector<std::string> starts()
{
    std::vector<std::string> lines;
    std::string text = read_quelvane_file(starts_file).value_or("");
    for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

bool wait_starts(size_t n)
{
    for (int waited = 0; waited < 10000; waited += 20) {
        if (starts().size() >= n)
            return true;
        Sleep(20);
    }
    return false;
}

class Drawer : public BothConventions {
protected:
    void SetUp() override
    {
        ASSERT_NE(tarn_dll(), nullptr);
        remove_quelvane_program(program);  // `./dev demo` installs the real one
        remove_quelvane_file(starts_file);
        remove_quelvane_file("Sys.log");
    }
    void TearDown() override
    {
        remove_quelvane_program(program);
        remove_quelvane_file(starts_file);
    }
};

TEST_P(Drawer, StartsTheProgramByItsFullPathHidden)
{
    ASSERT_TRUE(install_quelvane_program(DRAWERKICK_STANDIN, program));
    EXPECT_EQ(call("OpenCashDrawerEx"), 240);
    ASSERT_TRUE(wait_starts(1));
    EXPECT_EQ(starts(), std::vector<std::string>{one_start});
    EXPECT_FALSE(quelvane_file_exists("Sys.log"));
}

TEST_P(Drawer, MissingProgramFails)
{
    EXPECT_EQ(call("OpenCashDrawerEx"), 255);
    Sleep(200);
    EXPECT_FALSE(quelvane_file_exists(starts_file));
    EXPECT_FALSE(quelvane_file_exists("Sys.log"));
}

TEST_P(Drawer, TwoCallsStartTwoInstances)
{
    ASSERT_TRUE(install_quelvane_program(DRAWERKICK_STANDIN, program));
    EXPECT_EQ(call("OpenCashDrawerEx"), 240);
    EXPECT_EQ(call("OpenCashDrawerEx"), 240);
    ASSERT_TRUE(wait_starts(2));
    Sleep(200);
    EXPECT_EQ(starts(), (std::vector<std::string>{one_start, one_start}));
}

INSTANTIATE_BOTH_CONVENTIONS(Drawer);

}  // namespace
