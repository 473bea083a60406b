// The spool writer with any text, size and width, a spool file already
// there or not, and writes that may fail: the file afterwards is compared
// with the records built here.
//
// Input: byte 0 the text size (signed), bytes 1-4 the paper width (32-bit
// little-endian), byte 5 flags (bits 0-1: 0 no failure, 1 the first write
// fails, 2 the second write fails, 3 the close fails; bit 2: a spool is
// already there; bit 3: a null text), bytes 6-7 how often the pattern is
// repeated, bytes 8-9 the size of the spool already there, then the pattern.
// A repeated pattern reaches the length limits with short inputs.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "TARN_Interface.h"
#include "local/base_dir.h"
#include "print/print.h"
#include "support/doubles.h"
#include "support/memory_files.h"
#include "targets/check.h"

namespace {

enum { HEADER = 10, LONGEST_TEXT = 24000 };

std::string spool_path()
{
    char path[PATH_SIZE];
    make_path(path, sizeof path, "\\print.tmp");
    return path;
}

std::string records(const char *text, int size, int width)
{
    char prefix[32];
    snprintf(prefix, sizeof prefix, "%02d%02d", size, width);
    std::string out, line;
    for (const char *p = text;; ++p) {
        if (*p == '\0' || *p == '\r' || *p == '\n') {
            if (!line.empty())
                out += prefix + line + "\r\n";
            line.clear();
            if (*p == '\0')
                break;
        } else {
            line += *p;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    use_memory_files();
    use_failing_files();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < HEADER)
        return 0;
    int text_size = (int8_t)data[0];
    int32_t width =
        (int32_t)(data[1] | data[2] << 8 | data[3] << 16 | (uint32_t)data[4] << 24);
    int flags = data[5];
    size_t repeat = data[6] | data[7] << 8;
    size_t existing = (data[8] | data[9] << 8) % (MAX_PRINTTEXT_LEN + 1024);
    std::string pattern((const char *)data + HEADER, size - HEADER);
    std::string text = pattern;
    while (repeat-- > 1 && !pattern.empty() && text.size() < LONGEST_TEXT)
        text += pattern;
    bool null_text = flags & 8;

    const std::string path = spool_path();
    std::string before = "<missing>";
    remove_all_memory_files();
    if (flags & 4) {
        before = std::string(existing, 'k');
        put_memory_file(path, before);
    }
    file_faults = file_fault_plan();
    file_faults.write = (flags & 3) == 1 ? 0 : (flags & 3) == 2 ? 1 : -1;
    file_faults.close = (flags & 3) == 3;

    char *heap_text = nullptr;
    if (!null_text) {
        heap_text = (char *)malloc(text.size() + 1);
        memcpy(heap_text, text.c_str(), text.size() + 1);
    }
    int result = PrintTextByPaperWidth(heap_text, text_size, width);

    size_t length = null_text ? 0 : strlen(heap_text);
    size_t existing_size = flags & 4 ? existing : 0;
    std::string added = null_text ? "" : records(heap_text, text_size, width);
    // What reaches the file: the records, in writes of at most 32 KiB.
    bool put_fails = (flags & 3) == 1   ? !added.empty()
                     : (flags & 3) == 2 ? added.size() > 32768
                                        : false;
    int expected;
    if (text_size < 12)
        expected = RC_SIZE_LOW;
    else if (text_size > 72)
        expected = RC_SIZE_HIGH;
    else if (null_text || length > MAX_PRINTTEXT_LEN ||
             existing_size + length > MAX_PRINTTEXT_LEN)
        expected = RC_FAIL;
    else if (put_fails || (flags & 3) == 3)
        expected = RC_FAIL;
    else
        expected = RC_OK;
    EXPECT_THAT(result == expected, "the result for these arguments");

    std::string after = memory_file(path).value_or("<missing>");
    if (result == RC_OK)
        EXPECT_THAT(after == (before == "<missing>" ? "" : before) + added,
                    "the records appended");
    else if (expected == RC_FAIL &&
             !(text_size < 12 || text_size > 72 || null_text || length > MAX_PRINTTEXT_LEN) &&
             (flags & 4) == 0)
        EXPECT_THAT(after == "" || after == "<missing>",
                    "a failed call leaves no spool content");
    else
        EXPECT_THAT(after == before, "a failed call leaves the spool as it was");
    free(heap_text);
    return 0;
}
