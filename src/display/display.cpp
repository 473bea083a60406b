#include <stdio.h>
#include <string.h>

#include "display/display.h"
#include "TARN_Interface.h"
#include "calls/call_lock.h"
#include "print/text_size.h"
#include "link/link.h"

static char display_cmdbuf[DISPLAY_CMDBUF_SIZE];

// Field limits. A number wider than its 4-byte field would run into the
// next field and corrupt the command, so such values are refused.
enum {
    PRODUCT_TEXT_MAX = 30,
    SHORT_TEXT_MAX = 4,
    DISPLAY_TEXT_MAX = 200,
    AMOUNT_MAX = 999999,  // 9999.99
    FIELD4_MIN = -999,
    FIELD4_MAX = 9999,
};

// Turns every NUL among the first length bytes of buf into a space.
static void blank_nuls(char *buf, int length)
{
    for (int i = 0; i < length; ++i)
        if (buf[i] == '\0')
            buf[i] = ' ';
}

// A formatted value is written with its terminator, which blank_nuls later
// turns into a space; the caller's texts are copied without one.
static void put_value(int offset, const char *value)
{
    memcpy(display_cmdbuf + offset, value, strlen(value) + 1);
}

static void put_number(int offset, int value)
{
    char text[12];
    snprintf(text, sizeof text, "%d", value);
    put_value(offset, text);
}

static void put_amount(int offset, int hundredths)
{
    char text[16];
    snprintf(text, sizeof text, "%d.%02d", hundredths / 100, hundredths % 100);
    put_value(offset, text);
}

static void put_text(int offset, const char *text)
{
    memcpy(display_cmdbuf + offset, text, strlen(text));
}

static void begin_command(const char *name, int length)
{
    memset(display_cmdbuf, ' ', length);
    put_value(0, "CMD");
    put_value(4, name);
}

static bool amount_ok(int amount)
{
    return amount >= 0 && amount <= AMOUNT_MAX;
}

static bool field4_ok(int value)
{
    return value >= FIELD4_MIN && value <= FIELD4_MAX;
}

// The display service sends nothing; whatever it did send is discarded.
static char stale_bytes[64];

// A link that the service has closed (a restart, a stop) still takes the
// first send, and the command is lost: it is opened again first.
static bool link_ready_for_command()
{
    if (link_drain(&display_link, stale_bytes, sizeof stale_bytes, NULL))
        return true;
    link_close(&display_link);
    return ensure_display_link() >= 0;
}

// Sends the command, closing and reopening the link after a failed send,
// at most LINK_SEND_ATTEMPTS times in all.
static int send_command(int length)
{
    if (!link_ready_for_command())
        return RC_FAIL;
    for (int attempt = 1;; ++attempt) {
        if (link_exchange(&display_link, display_cmdbuf, length, 0, NULL, 0) >= 0)
            return RC_OK;
        link_close(&display_link);
        if (attempt == LINK_SEND_ATTEMPTS || ensure_display_link() < 0)
            return RC_FAIL;
    }
}

int TARN_CDECL ShowProduct(const char *productText, int amount, int firstCode, int number,
                           const char *shortText, int secondCode)
{
    calls_held display(DISPLAY_CALLS);
    if (!display.held() || ensure_display_link() < 0)
        return RC_FAIL;
    if (!productText || strlen(productText) > PRODUCT_TEXT_MAX)
        return RC_FAIL;
    if (!amount_ok(amount) || firstCode < 0 || firstCode > 2)
        return RC_FAIL;
    if (!shortText || strlen(shortText) > SHORT_TEXT_MAX)
        return RC_FAIL;
    if (number > FIELD4_MAX || number < FIELD4_MIN || secondCode < 0 || secondCode > 3)
        return RC_FAIL;

    begin_command("showproduct", SHOWPRODUCT_LEN);
    put_text(20, productText);
    put_amount(50, amount);
    put_number(60, firstCode);
    put_number(64, number);
    put_text(68, shortText);
    put_number(72, secondCode);
    blank_nuls(display_cmdbuf, DISPLAY_BLANKED_LEN);
    return send_command(SHOWPRODUCT_LEN);
}

int TARN_CDECL ShowDisplayText(int firstNumber, int secondNumber, int textSize,
                               const char *text)
{
    calls_held display(DISPLAY_CALLS);
    if (!display.held() || ensure_display_link() < 0)
        return RC_FAIL;
    if (!field4_ok(firstNumber) || !field4_ok(secondNumber))
        return RC_FAIL;
    if (textSize < TEXT_SIZE_MIN || textSize > TEXT_SIZE_MAX)
        return RC_FAIL;
    if (!text || strlen(text) > DISPLAY_TEXT_MAX)
        return RC_FAIL;

    begin_command("displaytext", DISPLAYTEXT_LEN);
    put_number(20, firstNumber);
    put_number(24, secondNumber);
    put_number(28, textSize);
    put_text(32, text);
    blank_nuls(display_cmdbuf, DISPLAY_BLANKED_LEN);
    return send_command(DISPLAYTEXT_LEN);
}

int TARN_CDECL ShowBalance(int firstAmount, int secondAmount, int thirdAmount)
{
    calls_held display(DISPLAY_CALLS);
    if (!display.held() || ensure_display_link() < 0)
        return RC_FAIL;
    if (!amount_ok(firstAmount) || !amount_ok(secondAmount) || !amount_ok(thirdAmount))
        return RC_FAIL;

    begin_command("showbalance", SHOWBALANCE_LEN);
    put_amount(20, firstAmount);
    put_amount(30, secondAmount);
    put_amount(40, thirdAmount);
    blank_nuls(display_cmdbuf, DISPLAY_BLANKED_LEN);
    return send_command(SHOWBALANCE_LEN);
}

int TARN_CDECL ShowOrHideForm(int show)
{
    calls_held display(DISPLAY_CALLS);
    if (!display.held() || ensure_display_link() < 0)
        return RC_FAIL;
    begin_command(show == 1 ? "showform" : "hideform", FORM_LEN);
    blank_nuls(display_cmdbuf, FORM_LEN);
    return send_command(FORM_LEN);
}
