// Scale operations not built yet: each refuses.
#include "frame/frame.h"

// Answers scale calls with RC_FAIL at once, taking no lock and opening no link, so a caller's
// buffer keeps its old contents.
int TARN_CDECL read_baseinfo(char *) { return RC_FAIL; }
int TARN_CDECL read_standard(char *) { return RC_FAIL; }
int TARN_CDECL send_zero(void) { return RC_FAIL; }
int TARN_CDECL switch_resolution(int) { return RC_FAIL; }
// From here on, the tare calls fail without storing a code in last_tare_error.
int TARN_CDECL clear_tare(char *) { return RC_FAIL; }
int TARN_CDECL set_tare_bykey(char *) { return RC_FAIL; }
int TARN_CDECL send_pre_tare(char *) { return RC_FAIL; }
int TARN_CDECL send_tare(char *) { return RC_FAIL; }
