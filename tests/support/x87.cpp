/*
 * Inline assembly reads and loads the x87 and SSE state; the no-wait reads leave a pending x87
 * exception untriggered.
 */
#include "support/x87.h"

fp_state fp_now()
{
    fp_state s;
    __asm__ volatile("fnstcw %0" : "=m"(s.control) : : "memory");
    __asm__ volatile("fnstsw %0" : "=m"(s.status) : : "memory");
    __asm__ volatile("stmxcsr %0" : "=m"(s.mxcsr) : : "memory");
    return s;
}

void set_fp(unsigned short control, unsigned mxcsr)
{
    __asm__ volatile("fnclex" : : : "memory");
    __asm__ volatile("fldcw %0" : : "m"(control) : "memory");
    // MXCSR holds its flags beside its masks, so loading 0x1900 also clears all six.
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr) : "memory");
}

unsigned short x87_control()
{
    unsigned short control;
    __asm__ volatile("fnstcw %0" : "=m"(control) : : "memory");
    return control;
}

void set_x87_control(unsigned short control)
{
    __asm__ volatile("fldcw %0" : : "m"(control) : "memory");
}

void raise_x87_precision()
{
    float f;
    // The popping store leaves the register stack balanced; volatile keeps it although f is
    // unused.
    __asm__ volatile("fldpi\n\tfstps %0" : "=m"(f) : : "memory");
}
