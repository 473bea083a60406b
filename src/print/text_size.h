// The text sizes that a print record and a display text may carry; the
// print calls answer a size outside them with RC_SIZE_LOW / RC_SIZE_HIGH,
// the display with RC_FAIL.
#pragma once

enum {
    TEXT_SIZE_MIN = 12,
    TEXT_SIZE_MAX = 72,
};
