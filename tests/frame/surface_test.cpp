// The export surface as a whole: the ordinal of each export, and every twin
// giving the same success as its plain export (the failures are compared in
// exports_test).
#include <windows.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rig/fake_service.h"
#include "rig/host.h"
#include "rig/quelvane.h"
#include "scale/frames.h"

namespace {

// Checks the DLL's exports from two sides. The first test adds a _stdcall twin to each name here,
// sorts the lot and compares each position with the ordinal the loader gives. The second runs a
// table of calls through both conventions, against one fake scale and one fake display, and
// compares the result, the caller's buffer and the bytes or spool file left outside. A new export
// must be entered here, and the counts of 50 and the ordinal 51 below raised with it.
const char *const operations[] = {
    "BeginPrint", "ClearDTRControl", "ClosePrinterEx", "DisplayText", "DisplayUpdate",
    "IncreaseResolution", "OpenCashDrawerEx", "OpenDisplay", "OpenPrinter", "PrintText",
    "PrintTextByPaperWidth", "SetDTRControl", "SetUnitPrice", "ShowBalance", "ShowDisplayText",
    "ShowOrHideForm", "ShowProduct", "clear_tare", "read_baseinfo", "read_standard",
    "send_pre_tare", "send_tare", "send_zero", "set_tare_bykey", "switch_resolution",
};

// The DLL's export directory, as the loader reads it.
const IMAGE_EXPORT_DIRECTORY *export_directory(HMODULE dll)
{
    // A module handle is the address the image is mapped at, so the offsets in its headers are
    // simply added to it. The headers are read at once: the handle must not be null.
    const BYTE *base = (const BYTE *)dll;
    const IMAGE_DOS_HEADER *dos = (const IMAGE_DOS_HEADER *)base;
    const IMAGE_NT_HEADERS *nt = (const IMAGE_NT_HEADERS *)(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    return (const IMAGE_EXPORT_DIRECTORY *)(base + dir.VirtualAddress);
}

TEST(Ordinals, FiftyExportsNumberedInTheAsciiOrderOfTheirNames)
{
    std::vector<std::string> names;
    for (const char *op : operations) {
        names.push_back(op);
        names.push_back(std::string(op) + "_stdcall");
    }
    // The sort goes by byte value, so capitals come before small letters and '_' (0x5F) lies
    // between them. A twin need not follow its plain name: PrintText is 19, PrintTextByPaperWidth
    // 20, its twin 21, and PrintText_stdcall 22, since 'B' sorts before '_'.
    std::sort(names.begin(), names.end());
    HMODULE dll = tarn_dll();
    ASSERT_NE(dll, nullptr);
    const IMAGE_EXPORT_DIRECTORY *exports = export_directory(dll);
    // NumberOfFunctions counts ordinal slots, gaps included, and NumberOfNames the named exports;
    // 25 operations with a twin each make 50 of both.
    EXPECT_EQ(exports->NumberOfFunctions, 50u);
    EXPECT_EQ(exports->NumberOfNames, 50u);
    EXPECT_EQ(exports->Base, 1u);
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        FARPROC by_name = GetProcAddress(dll, names[i].c_str());
        // With a base of 1, index 0 is ordinal 1. MAKEINTRESOURCEA passes the number in place of a
        // name pointer.
        FARPROC by_ordinal = GetProcAddress(dll, MAKEINTRESOURCEA(i + 1));
        // If both lookups failed, two nulls would compare equal below.
        ASSERT_NE(by_name, nullptr);
        EXPECT_EQ(by_ordinal, by_name) << "ordinal " << i + 1;
    }
    EXPECT_EQ(GetProcAddress(dll, MAKEINTRESOURCEA(51)), nullptr);
}

// Where a success shows besides the result.
enum Seen { RESULT_ONLY, SCALE_BYTES, DISPLAY_BYTES, SPOOL };

// One call that must succeed: the result is compared under result_mask, and seen picks the outside
// effect to collect. As 0 in args is replaced by the buffer's address, a plain zero argument
// cannot be written here.
struct SuccessCase {
    const char *op;
    std::vector<uintptr_t> args;  // 0 stands for a buffer holding `text`
    const char *text;
    std::string answer;          // the scale's reply, if one is awaited
    Seen seen;
    uint32_t result;
    uint32_t result_mask;
};

// A bool result defines only the low byte of the return register and a void function none of it,
// so the undefined bits are masked off before comparing.
const uint32_t INT_RESULT = 0xFFFFFFFF, BOOL8_RESULT = 0xFF, NO_RESULT = 0;
const char product[] = "Apples", unit[] = "kg", text[] = "Hello";
// Must stay above the table, which copies it while being initialized, in order of definition.
const std::string reading = reading_reply(1, 0, 0, "1.2340", "0.5");

// BeginPrint's success needs the print program: HandOff runs through both names.
const SuccessCase success_cases[] = {
    {"ClearDTRControl", {7}, "", "", RESULT_ONLY, 1, BOOL8_RESULT},
    {"ClosePrinterEx", {}, "", "", RESULT_ONLY, 240, INT_RESULT},
    {"DisplayText", {7}, "", "", RESULT_ONLY, 0, NO_RESULT},
    {"DisplayUpdate", {}, "", "", RESULT_ONLY, 240, INT_RESULT},
    {"IncreaseResolution", {}, "", "", RESULT_ONLY, 0, NO_RESULT},
    {"OpenCashDrawerEx", {}, "", "", RESULT_ONLY, 240, INT_RESULT},
    {"OpenDisplay", {7}, "", "", RESULT_ONLY, 240, INT_RESULT},
    {"OpenPrinter", {}, "", "", RESULT_ONLY, 240, INT_RESULT},
    {"PrintText", {host_arg(text), 24}, "", "", SPOOL, 240, INT_RESULT},
    {"PrintTextByPaperWidth", {host_arg(text), 30, 42}, "", "", SPOOL, 240, INT_RESULT},
    {"SetDTRControl", {7}, "", "", RESULT_ONLY, 1, BOOL8_RESULT},
    {"SetUnitPrice", {7}, "", "", RESULT_ONLY, 240, INT_RESULT},
    {"ShowBalance", {1234, 5, 678}, "", "", DISPLAY_BYTES, 240, INT_RESULT},
    {"ShowDisplayText", {1, 2, 24, host_arg(text)}, "", "", DISPLAY_BYTES, 240, INT_RESULT},
    {"ShowOrHideForm", {1}, "", "", DISPLAY_BYTES, 240, INT_RESULT},
    {"ShowProduct", {host_arg(product), 320, 1, 1, host_arg(unit), 3}, "", "", DISPLAY_BYTES,
     240, INT_RESULT},
    {"clear_tare", {0}, "", status_reply(0x94, 0, "OK94"), SCALE_BYTES, 240, INT_RESULT},
    {"read_baseinfo", {0}, "", frame(0x90, "\x01" + std::string(64, 'i')), SCALE_BYTES, 240,
     INT_RESULT},
    {"read_standard", {0}, "", reading, SCALE_BYTES, 240, INT_RESULT},
    {"send_pre_tare", {0}, "1.5", status_reply(0x92, 0, "OK92"), SCALE_BYTES, 240, INT_RESULT},
    {"send_tare", {0}, "1.5", status_reply(0x92, 0, "OK92"), SCALE_BYTES, 240, INT_RESULT},
    {"send_zero", {}, "", status_reply(0x91, 0), SCALE_BYTES, 240, INT_RESULT},
    {"set_tare_bykey", {0}, "", status_reply(0x93, 0, "OK93"), SCALE_BYTES, 240, INT_RESULT},
    {"switch_resolution", {1}, "", "", SCALE_BYTES, 240, INT_RESULT},
};

struct Outcome {
    uint32_t result;
    std::string buffer, seen;
};

TEST(Twins, GiveTheSuccessOfThePlainExport)
{
    FakeService scale(3002), display(3005);
    ASSERT_NE(tarn_dll(), nullptr);
    // OpenCashDrawerEx gives 240 only if there is a program to start.
    ASSERT_TRUE(install_quelvane_program(DRAWERKICK_STANDIN, "DrawerKick.exe"));
    for (const SuccessCase &c : success_cases) {
        SCOPED_TRACE(c.op);
        Outcome outcome[2];
        for (Conv conv : {Conv::Cdecl, Conv::Stdcall}) {
            // Otherwise a twin that printed nothing would be judged by the file its plain export
            // left.
            remove_quelvane_file("print.tmp");
            if (!c.answer.empty())
                scale.script({reply(c.answer)});
            std::vector<char> buffer(256, 0);
            strcpy(buffer.data(), c.text);
            std::vector<uintptr_t> args = c.args;
            for (uintptr_t &a : args)
                if (a == 0)
                    a = host_arg(buffer.data());
            // Index 0 is the cdecl call, index 1 the stdcall one.
            Outcome &o = outcome[conv == Conv::Stdcall];
            o.result = call_export(conv, c.op, args) & c.result_mask;
            // All 256 bytes are kept, so a difference after the text's terminator shows too.
            o.buffer.assign(buffer.data(), buffer.size());
            if (c.seen == SCALE_BYTES)
                o.seen = scale.new_bytes();
            else if (c.seen == DISPLAY_BYTES)
                o.seen = display.new_bytes();
            else if (c.seen == SPOOL)
                o.seen = read_quelvane_file("print.tmp").value_or("<missing>");
        }
        EXPECT_EQ(outcome[0].result, c.result & c.result_mask);
        EXPECT_EQ(outcome[1].result, outcome[0].result);
        EXPECT_EQ(outcome[1].buffer, outcome[0].buffer);
        EXPECT_EQ(outcome[1].seen, outcome[0].seen);
        // Two calls that both did nothing would agree, so the plain export must also have left
        // something to see.
        if (c.seen != RESULT_ONLY)
            EXPECT_FALSE(outcome[0].seen.empty() || outcome[0].seen == "<missing>");
    }
    remove_quelvane_file("print.tmp");
    remove_quelvane_program("DrawerKick.exe");
    remove_quelvane_file("DrawerKick.starts");
}

}  // namespace
