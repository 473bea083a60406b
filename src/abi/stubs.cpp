// Exports kept for hosts written against older peripheral libraries. They
// do no work and touch no state.
#include "TARN_Interface.h"

// One line per export, as a table.
// clang-format off
int TARN_CDECL OpenPrinter(void) { return RC_OK; }
int TARN_CDECL ClosePrinterEx(void) { return RC_OK; }
int TARN_CDECL DisplayUpdate(void) { return RC_OK; }
int TARN_CDECL OpenDisplay(int) { return RC_OK; }
int TARN_CDECL SetUnitPrice(int) { return RC_OK; }
TARN_BOOL8 TARN_CDECL SetDTRControl(int) { return 1; }
TARN_BOOL8 TARN_CDECL ClearDTRControl(int) { return 1; }
void TARN_CDECL DisplayText(int) {}
void TARN_CDECL IncreaseResolution(void) {}
// clang-format on
