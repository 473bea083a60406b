// The export surface as a host sees it: the stubs' answers, and every twin
// returning what its plain export returns while removing its own arguments.
#include "rig/host.h"

#include <string>
#include <vector>

namespace {

class Stubs : public BothConventions {};

TEST_P(Stubs, AnswerWithoutDoingAnything)
{
    EXPECT_EQ(call("OpenPrinter"), 240);
    EXPECT_EQ(call("ClosePrinterEx"), 240);
    EXPECT_EQ(call("DisplayUpdate"), 240);
    for (int x : {0, 1, -1, 0x7fffffff, (int)0x80000000}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(call("OpenDisplay", x), 240);
        EXPECT_EQ(call("SetUnitPrice", x), 240);
        // A one-byte boolean: only the low byte of EAX is defined.
        EXPECT_EQ(call("SetDTRControl", x) & 0xFF, 1);
        EXPECT_EQ(call("ClearDTRControl", x) & 0xFF, 1);
        call("DisplayText", x);  // no result; the stack check is what counts
    }
    call("IncreaseResolution");
}

INSTANTIATE_BOTH_CONVENTIONS(Stubs);

struct Case {
    const char *op;
    std::vector<uintptr_t> args;  // 0 stands for a scratch buffer
    uint32_t result_mask;        // the defined bits of the result
};

const uint32_t INT_RESULT = 0xFFFFFFFF, BOOL8_RESULT = 0xFF, NO_RESULT = 0;

// Arguments that end quickly with no service listening and no spool file:
// each operation runs its real code, and only the convention differs.
// BeginPrint, which waits for the print program, is called by its own tests.
const char empty_text[] = "";
const Case twin_cases[] = {
    {"ClearDTRControl", {7}, BOOL8_RESULT},
    {"ClosePrinterEx", {}, INT_RESULT},
    {"DisplayText", {7}, NO_RESULT},
    {"DisplayUpdate", {}, INT_RESULT},
    {"IncreaseResolution", {}, NO_RESULT},
    {"OpenCashDrawerEx", {}, INT_RESULT},
    {"OpenDisplay", {7}, INT_RESULT},
    {"OpenPrinter", {}, INT_RESULT},
    {"PrintText", {host_arg(empty_text), 11}, INT_RESULT},
    {"PrintTextByPaperWidth", {host_arg(empty_text), 73, 60}, INT_RESULT},
    {"SetDTRControl", {7}, BOOL8_RESULT},
    {"SetUnitPrice", {7}, INT_RESULT},
    {"ShowBalance", {1, 2, 3}, INT_RESULT},
    {"ShowDisplayText", {1, 2, 24, host_arg(empty_text)}, INT_RESULT},
    {"ShowOrHideForm", {1}, INT_RESULT},
    {"ShowProduct", {host_arg(empty_text), 1, 1, 1, host_arg(empty_text), 1}, INT_RESULT},
    {"clear_tare", {0}, INT_RESULT},
    {"read_baseinfo", {0}, INT_RESULT},
    {"read_standard", {0}, INT_RESULT},
    {"send_pre_tare", {0}, INT_RESULT},
    {"send_tare", {0}, INT_RESULT},
    {"send_zero", {}, INT_RESULT},
    {"set_tare_bykey", {0}, INT_RESULT},
    {"switch_resolution", {1}, INT_RESULT},
};

TEST(Twins, ReturnWhatThePlainExportReturnsAndRemoveTheirArguments)
{
    for (Case c : twin_cases) {
        SCOPED_TRACE(c.op);
        std::vector<char> buffer(256, 0);
        for (uintptr_t &a : c.args)
            if (a == 0)
                a = host_arg(buffer.data());
        uint32_t plain = call_export(Conv::Cdecl, c.op, c.args);
        uint32_t twin = call_export(Conv::Stdcall, c.op, c.args);
        EXPECT_EQ(twin & c.result_mask, plain & c.result_mask);
    }
}

}  // namespace
