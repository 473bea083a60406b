/*
 * checkout.c -- one sale at a checkout station, as a POS host makes it
 * through TARN_Interface.dll.
 *
 * Build: include TARN_Interface.h and link the import library
 * (libTARN_Interface.dll.a with MinGW, TARN_Interface.lib with MSVC);
 * TARN_Interface.dll must lie beside the program or on the DLL search path.
 *
 * The steps: read the scale's base information, zero the scale, weigh an
 * item, tare a container and weigh what is in it, show the items and the
 * balance on the customer display, print the receipt, open the drawer, and
 * clear the tare for the next customer. Each call is printed with its
 * result; the program exits with 0 when every step succeeded.
 *
 * Texts for the display and the printer are code page 936 (GB2312) bytes,
 * written here as escapes with the characters in a comment.
 */
/* windows.h before TARN_Interface.h: the library header then takes the
 * name OpenPrinter back from the spooler's macro of that name. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "TARN_Interface.h"

static int failures;

/* Prints one call and its result, and counts it as failed when the result
 * is not the one wanted. */
static int step(const char *call, int result, int wanted, const char *meaning)
{
    printf("  %-40s -> %3d %s\n", call, result,
           meaning ? meaning : result == RC_OK ? "RC_OK" : result == RC_FAIL ? "RC_FAIL" : "");
    if (result != wanted)
        ++failures;
    return result;
}

/* A reading is the status byte, then "%07.4fP%07.4f": net weight and tare. */
struct reading {
    int stable_flag, zero_flag, tare_flag;
    double net, tare;
};

static int weigh(struct reading *r)
{
    char buf[32] = {0};
    int rc = read_standard(buf);
    r->zero_flag = (buf[0] & 1) != 0;
    r->stable_flag = (buf[0] & 2) != 0;
    r->tare_flag = (buf[0] & 4) != 0;
    r->net = atof(buf + 1);
    r->tare = atof(buf + 9);
    if (rc == RC_OK)
        printf("  %-40s -> %3d RC_OK     net %.4f kg, tare %.4f kg%s\n", "read_standard(reading)",
               rc, r->net, r->tare, r->tare_flag ? " (tare in effect)" : "");
    else
        step("read_standard(reading)", rc, RC_OK,
             rc == -2 ? "overload" : rc == -1 ? "below zero" : NULL);
    return rc;
}

/* The scale's base information is 64 bytes of the scale's own layout; show
 * its printable runs. */
static void show_base_info(const char *info)
{
    printf("      scale:");
    for (int i = 0; i < 64; ++i) {
        if (info[i] >= 0x20 && info[i] < 0x7F && (i == 0 || !info[i - 1]))
            printf(" |");
        if (info[i] >= 0x20 && info[i] < 0x7F)
            putchar(info[i]);
    }
    printf("\n");
}

struct item {
    const char *display_name; /* code page 936 */
    const char *name;         /* for this transcript */
    int price_per_kg;         /* hundredths */
};

/* Weighs one item and shows it on the customer display; returns its amount. */
static int sell(const struct item *it)
{
    struct reading r;
    if (weigh(&r) != RC_OK || r.net <= 0) {
        printf("      no weight for %s\n", it->name);
        ++failures;
        return 0;
    }
    int amount = (int)(r.net * it->price_per_kg + 0.5);
    char call[64];
    snprintf(call, sizeof call, "ShowProduct(\"%s\", %d, 1, 1, \"kg\", 0)", it->name, amount);
    step(call, ShowProduct(it->display_name, amount, 1, 1, "kg", 0), RC_OK, NULL);
    printf("      %s %.3f kg x %d.%02d = %d.%02d\n", it->name, r.net, it->price_per_kg / 100,
           it->price_per_kg % 100, amount / 100, amount % 100);
    return amount;
}

static void print_line(const char *text, int size)
{
    char call[64];
    snprintf(call, sizeof call, "PrintText(..., %d)", size);
    step(call, PrintText(text, size), RC_OK, NULL);
}

int main(void)
{
    static const struct item apples = {"\xC6\xBB\xB9\xFB Apples", "Apples", 880};   /* 苹果 */
    static const struct item bananas = {"\xCF\xE3\xBD\xB6 Bananas", "Bananas", 640}; /* 香蕉 */
    char info[64];
    char buffer[256];
    int rc;

    setvbuf(stdout, NULL, _IONBF, 0);
    printf("checkout: one sale through TARN_Interface.dll\n");

    /* The display greets the customer: 欢迎光临 (welcome). */
    step("ShowDisplayText(0, 0, 24, \"Welcome\")",
         ShowDisplayText(0, 0, 24, "\xBB\xB6\xD3\xAD\xB9\xE2\xC1\xD9 Welcome"), RC_OK, NULL);

    if (step("read_baseinfo(info)", read_baseinfo(info), RC_OK, NULL) == RC_OK)
        show_base_info(info);

    /* A scale refuses to zero while it is not stable (status 1): wait and
     * try again, as a host does after power-up. */
    for (int attempt = 1;; ++attempt) {
        rc = send_zero();
        if (rc == 1 && attempt < 10) {
            printf("  %-40s -> %3d not stable, trying again\n", "send_zero()", rc);
            Sleep(300);
            continue;
        }
        step("send_zero()", rc, RC_OK, NULL);
        break;
    }

    printf("  -- apples on the scale\n");
    int apples_amount = sell(&apples);

    /* An empty container goes on the scale: send_tare with an empty text
     * reads the scale and takes the load as the tare. On success the buffer
     * holds the scale's reply text (no terminator: clear the buffer first). */
    printf("  -- an empty bowl on the scale\n");
    memset(buffer, 0, sizeof buffer);
    if (step("send_tare(\"\")", send_tare(buffer), RC_OK, NULL) == RC_OK)
        printf("      tare taken: %s kg\n", buffer);

    printf("  -- bananas in the bowl\n");
    int bananas_amount = sell(&bananas);

    int total = apples_amount + bananas_amount;
    int paid = 1000, change = paid - total;
    char call[64];
    snprintf(call, sizeof call, "ShowBalance(%d, %d, %d)", total, paid, change);
    step(call, ShowBalance(total, paid, change), RC_OK, NULL);
    step("ShowOrHideForm(1)", ShowOrHideForm(1), RC_OK, NULL);

    /* The receipt: one PrintText per block of lines, each at its size;
     * BeginPrint hands the job to SpoolOut.exe and waits for it. */
    char text[256];
    print_line("\xCA\xD5\xD2\xF8\xCC\xA8 TARN MARKET", 48); /* 收银台 */
    snprintf(text, sizeof text, "\xC6\xBB\xB9\xFB Apples        %d.%02d\r\n"
                                "\xCF\xE3\xBD\xB6 Bananas       %d.%02d",
             apples_amount / 100, apples_amount % 100, bananas_amount / 100, bananas_amount % 100);
    print_line(text, 24);
    snprintf(text, sizeof text, "\xBA\xCF\xBC\xC6 TOTAL %d.%02d", total / 100, total % 100);
    print_line(text, 36); /* 合计 */
    snprintf(text, sizeof text, "Paid %d.%02d  Change %d.%02d\r\n"
             "\xD0\xBB\xD0\xBB\xBB\xDD\xB9\xCB Thank you", /* 谢谢惠顾 */
             paid / 100, paid % 100, change / 100, change % 100);
    print_line(text, 24);
    step("BeginPrint()", BeginPrint(), RC_OK, NULL);

    step("OpenCashDrawerEx()", OpenCashDrawerEx(), RC_OK, NULL);

    /* The bowl is lifted off: with a tare in effect and nothing on the
     * scale, send_tare clears the tare. */
    printf("  -- the scale emptied for the next customer\n");
    memset(buffer, 0, sizeof buffer);
    step("send_tare(\"\")", send_tare(buffer), RC_OK, NULL);

    printf("checkout: %s (%d failed step%s)\n", failures ? "FAILED" : "done", failures,
           failures == 1 ? "" : "s");
    return failures ? 1 : 0;
}
