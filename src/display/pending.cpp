// Display operations not built yet: each refuses.
#include "frame/frame.h"

int TARN_CDECL ShowProduct(const char *, int, int, int, const char *, int) { return RC_FAIL; }
int TARN_CDECL ShowDisplayText(int, int, int, const char *) { return RC_FAIL; }
int TARN_CDECL ShowBalance(int, int, int) { return RC_FAIL; }
int TARN_CDECL ShowOrHideForm(int) { return RC_FAIL; }
