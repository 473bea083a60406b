// The stdcall twins: each passes its arguments unchanged to the cdecl
// operation and returns its result unchanged.
#include "TARN_Interface.h"

// One line per export, as a table.
// clang-format off
int TARN_STDCALL BeginPrint_stdcall(void) { return BeginPrint(); }
// The return type stays TARN_BOOL8, since only the low byte of the result register is defined; an
// int here would promise hosts more than that.
TARN_BOOL8 TARN_STDCALL ClearDTRControl_stdcall(int x) { return ClearDTRControl(x); }
int TARN_STDCALL ClosePrinterEx_stdcall(void) { return ClosePrinterEx(); }
void TARN_STDCALL DisplayText_stdcall(int x) { DisplayText(x); }
int TARN_STDCALL DisplayUpdate_stdcall(void) { return DisplayUpdate(); }
void TARN_STDCALL IncreaseResolution_stdcall(void) { IncreaseResolution(); }
int TARN_STDCALL OpenCashDrawerEx_stdcall(void) { return OpenCashDrawerEx(); }
int TARN_STDCALL OpenDisplay_stdcall(int x) { return OpenDisplay(x); }
// This reaches the library's own stub because TARN_Interface.h undefines the winspool.h macro of
// that name; including winspool.h after it would turn the call into OpenPrinterA or OpenPrinterW.
int TARN_STDCALL OpenPrinter_stdcall(void) { return OpenPrinter(); }
int TARN_STDCALL PrintText_stdcall(const char *text, int textSize)
{
    return PrintText(text, textSize);
}
// In a 32-bit build the twin itself pops its three 4-byte arguments, 12 bytes, so a parameter list
// that differs from TARN_PFN_PrintTextByPaperWidth_stdcall would unbalance the stack of a host
// calling through that pointer.
int TARN_STDCALL PrintTextByPaperWidth_stdcall(const char *text, int textSize, int paperWidth)
{
    return PrintTextByPaperWidth(text, textSize, paperWidth);
}
TARN_BOOL8 TARN_STDCALL SetDTRControl_stdcall(int x) { return SetDTRControl(x); }
int TARN_STDCALL SetUnitPrice_stdcall(int x) { return SetUnitPrice(x); }
int TARN_STDCALL ShowBalance_stdcall(int first, int second, int third)
{
    return ShowBalance(first, second, third);
}
int TARN_STDCALL ShowDisplayText_stdcall(int firstNumber, int secondNumber, int textSize,
                                         const char *text)
{
    return ShowDisplayText(firstNumber, secondNumber, textSize, text);
}
int TARN_STDCALL ShowOrHideForm_stdcall(int show) { return ShowOrHideForm(show); }
// Four of the arguments are ints and two are texts, so swapping two of a kind still compiles; the
// order must match the header's.
int TARN_STDCALL ShowProduct_stdcall(const char *productText, int amount, int firstCode,
                                     int number, const char *shortText, int secondCode)
{
    return ShowProduct(productText, amount, firstCode, number, shortText, secondCode);
}
int TARN_STDCALL clear_tare_stdcall(char *buffer) { return clear_tare(buffer); }
int TARN_STDCALL read_baseinfo_stdcall(char *info) { return read_baseinfo(info); }
int TARN_STDCALL read_standard_stdcall(char *reading) { return read_standard(reading); }
int TARN_STDCALL send_pre_tare_stdcall(char *buffer) { return send_pre_tare(buffer); }
// The same pointer goes through, not a copy, because buffer carries the preset in and the reply or
// failure code out.
int TARN_STDCALL send_tare_stdcall(char *buffer) { return send_tare(buffer); }
int TARN_STDCALL send_zero_stdcall(void) { return send_zero(); }
int TARN_STDCALL set_tare_bykey_stdcall(char *buffer) { return set_tare_bykey(buffer); }
// The int passes whole; the cut to 16 bits belongs to switch_resolution, where 65537 becomes 1.
int TARN_STDCALL switch_resolution_stdcall(int value) { return switch_resolution(value); }
// clang-format on
