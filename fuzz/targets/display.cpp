// The display commands with any arguments and a link that may fail: every
// command sent is compared with one built here from the fixed layout.
//
// Input: byte 0 the command (modulo 4), then six 32-bit little-endian
// integers (those the command takes, in order), then two texts, each a
// length byte and its bytes (a length of 255 passes a null text), then the
// service's script (support/scripted_service.h).
#include <stdint.h>
#include <string.h>

#include <string>

#include "TARN_Interface.h"
#include "link/link.h"
#include "support/scripted_service.h"
#include "targets/check.h"

namespace {

struct reader {
    const uint8_t *data;
    size_t size, pos;

    int32_t integer()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= (uint32_t)(pos < size ? data[pos++] : 0) << (8 * i);
        return (int32_t)v;
    }
    // Null for length 255; the text lives in its own heap block, NUL included.
    char *text()
    {
        int length = pos < size ? data[pos++] : 0;
        if (length == 255)
            return nullptr;
        size_t n = (size_t)length < size - pos ? (size_t)length : size - pos;
        char *t = (char *)malloc(n + 1);
        memcpy(t, data + pos, n);
        t[n] = '\0';
        pos += n;
        return t;
    }
};

struct layout {
    std::string bytes;
    explicit layout(const char *name, size_t length) : bytes(length, ' ')
    {
        put(0, "CMD");
        put(4, name);
    }
    void put(size_t at, const std::string &s) { bytes.replace(at, s.size(), s); }
    void number(size_t at, int v) { put(at, std::to_string(v)); }
    void amount(size_t at, int v)
    {
        char t[16];
        snprintf(t, sizeof t, "%d.%02d", v / 100, v % 100);
        put(at, t);
    }
};

bool amount_ok(int v)
{
    return v >= 0 && v <= 999999;
}

bool field4_ok(int v)
{
    return v >= -999 && v <= 9999;
}

// 240 exactly when the arguments fit and a send got through; every send
// carries the expected command, and the last one was delivered.
void check_sent(int result, bool valid, const std::string &expected)
{
    EXPECT_THAT(result == RC_OK || result == RC_FAIL, "240 or 255");
    EXPECT_THAT(service.sends <= LINK_SEND_ATTEMPTS, "three sends at most");
    if (!valid) {
        EXPECT_THAT(result == RC_FAIL && service.sends == 0, "refused, nothing sent");
        return;
    }
    for (int i = 0; i < service.sends; ++i) {
        const sent_request &r = service.requests[i];
        EXPECT_THAT(r.link == 1, "display commands go to the display link");
        EXPECT_THAT(r.length == (int)expected.size(), "the command's fixed length");
        EXPECT_THAT(memcmp(r.bytes, expected.data(), expected.size()) == 0,
                    "the command's bytes");
    }
    if (result == RC_OK)
        EXPECT_THAT(service.delivered == 1 && service.sends >= 1, "delivered once");
    else
        EXPECT_THAT(service.delivered == 0, "a failure delivered nothing");
}

bool short_enough(const char *t, size_t max)
{
    return t && strlen(t) <= max;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    reader in{data, size, 1};
    int v[6];
    for (int &x : v)
        x = in.integer();
    char *first = in.text();
    char *second = in.text();
    use_scripted_service();
    service_start(data + in.pos, size - in.pos);

    // The link is opened before the arguments are looked at: a link that
    // cannot be opened refuses every call.
    bool open_fails =
        in.pos + 2 <= size && data[in.pos + 1] == 0xFF && data[in.pos] % 8 == EV_OPEN_FAILS;
    switch (data[0] % 4) {
    case 0: {
        bool valid = short_enough(first, 30) && amount_ok(v[0]) && v[1] >= 0 && v[1] <= 2 &&
                     short_enough(second, 4) && field4_ok(v[2]) && v[3] >= 0 && v[3] <= 3;
        int result = ShowProduct(first, v[0], v[1], v[2], second, v[3]);
        layout l("showproduct", 76);
        if (valid) {
            l.put(20, first);
            l.amount(50, v[0]);
            l.number(60, v[1]);
            l.number(64, v[2]);
            l.put(68, second);
            l.number(72, v[3]);
        }
        check_sent(result, valid && !open_fails, l.bytes);
        break;
    }
    case 1: {
        bool valid = field4_ok(v[0]) && field4_ok(v[1]) && v[2] >= 12 && v[2] <= 72 &&
                     short_enough(first, 200);
        int result = ShowDisplayText(v[0], v[1], v[2], first);
        layout l("displaytext", 232);
        if (valid) {
            l.number(20, v[0]);
            l.number(24, v[1]);
            l.number(28, v[2]);
            l.put(32, first);
        }
        check_sent(result, valid && !open_fails, l.bytes);
        break;
    }
    case 2: {
        bool valid = amount_ok(v[0]) && amount_ok(v[1]) && amount_ok(v[2]);
        int result = ShowBalance(v[0], v[1], v[2]);
        layout l("showbalance", 50);
        if (valid) {
            l.amount(20, v[0]);
            l.amount(30, v[1]);
            l.amount(40, v[2]);
        }
        check_sent(result, valid && !open_fails, l.bytes);
        break;
    }
    case 3: {
        int result = ShowOrHideForm(v[0]);
        check_sent(result, !open_fails,
                   layout(v[0] == 1 ? "showform" : "hideform", 20).bytes);
        break;
    }
    }
    free(first);
    free(second);
    return 0;
}
