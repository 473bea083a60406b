// Floating point on a host's thread, whatever exceptions the host unmasked:
// Delphi and C++Builder hosts run with overflow, zero-divide and invalid
// unmasked (x87 control word 0x1332, MXCSR 0x1900), and a large number in a
// preset or a reply would trap inside the library. For its scope this masks
// every exception in both units, keeping the host's precision and rounding;
// at its end the host gets its control words back exactly, and its status
// flags as they were, so that no flag raised here stays pending for the
// host's next instruction.
#pragma once

class fp_masked {
public:
    fp_masked();
    ~fp_masked();
    fp_masked(const fp_masked &) = delete;
    fp_masked &operator=(const fp_masked &) = delete;

private:
    unsigned short x87_control_;
    unsigned short x87_status_;
    unsigned mxcsr_;
};
