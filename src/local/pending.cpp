// Cash drawer not built yet: refuses.
#include "frame/frame.h"

int TARN_CDECL OpenCashDrawerEx(void) { return RC_FAIL; }
