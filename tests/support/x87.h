// The floating-point state of the calling thread, as a host leaves it for
// the library: the x87 control and status words and the SSE unit's MXCSR.
// For the tests (mingw, both widths) and the fuzz targets (clang, native).
#pragma once

// A Delphi or C++Builder host: overflow, zero-divide and invalid unmasked in
// both units (a trap is an exception, or a SIGFPE natively).
const unsigned short DELPHI_X87 = 0x1332;
const unsigned DELPHI_MXCSR = 0x1900;

// The status flags: the x87's six, stack fault, summary and busy; the
// MXCSR's six; and the precision (inexact) flag of each.
const unsigned short X87_FLAGS = 0x80FF;
const unsigned MXCSR_FLAGS = 0x3F;
const unsigned short X87_PRECISION = 0x20;
const unsigned MXCSR_PRECISION = 0x20;

// The precision field of the x87 control word; 53 bits is what Windows
// starts a thread with and what MSVC hosts keep (Linux keeps 64).
const unsigned short X87_PRECISION_FIELD = 0x300, X87_PRECISION_53 = 0x200;

struct fp_state {
    unsigned short control, status;
    unsigned mxcsr;
};

fp_state fp_now();
// Sets both control words; clears the x87 flags first, as a flag under an
// unmasked exception would trap.
void set_fp(unsigned short control, unsigned mxcsr);

unsigned short x87_control();
void set_x87_control(unsigned short control);

// Stores pi in single precision, which is inexact: raises the x87's
// precision flag, as a host's own arithmetic leaves it.
void raise_x87_precision();
