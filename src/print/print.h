// Receipt printing: the spool file print.tmp that PrintText and
// PrintTextByPaperWidth fill, and its hand-off to the print program.
#pragma once

enum {
    // Bounds one call's text, and the spool file's size plus that text.
    MAX_PRINTTEXT_LEN = 20480,
    PRINT_PAPER_WIDTH = 60,  // the width PrintText prints with
    PROBE_ATTEMPTS = 200,
    PROBE_PAUSE_MS = 100,
    DELETE_ATTEMPTS = 50,  // a job file still held by its writer: 100 ms at most
    DELETE_PAUSE_MS = 2,
    PRINT_WAIT_CYCLES = 12000,
    PRINT_CYCLE_MS = 10,
    PRINT_WAIT_MS = PRINT_WAIT_CYCLES * PRINT_CYCLE_MS,  // 120 s from the program's start
};

// The number of bytes read from the file at path one by one; 0 when it
// cannot be opened.
long file_size_by_reading(const char *path);

// true when the file at path can be opened for reading. A sharing violation
// is retried, and with wait set so is every other failure, PROBE_ATTEMPTS
// times PROBE_PAUSE_MS apart.
bool probe_file(const char *path, bool wait);

// Deletes ~Err.tmp, ~Ok.tmp, ~print.tmp and print.tmp, passing over any
// that is missing or cannot be deleted (one that its writer still holds is
// tried again for DELETE_ATTEMPTS * DELETE_PAUSE_MS first).
void clear_print_job();

// The print calls' first test: true when the calling thread is the one
// whose BeginPrint is handing a job off (a window procedure run by its
// message pump), or when the start-up failed. The call then returns 255 at
// once and changes nothing.
bool print_call_refused();

// Marks the calling thread as the one handing a job off, for the scope.
class handing_off {
public:
    handing_off();
    ~handing_off();
    handing_off(const handing_off &) = delete;
    handing_off &operator=(const handing_off &) = delete;
};
