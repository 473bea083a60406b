// Print operations not built yet: each refuses.
#include "frame/frame.h"

int TARN_CDECL PrintText(const char *, int) { return RC_FAIL; }
int TARN_CDECL PrintTextByPaperWidth(const char *, int, int) { return RC_FAIL; }
int TARN_CDECL BeginPrint(void) { return RC_FAIL; }
