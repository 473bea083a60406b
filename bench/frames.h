// The bytes both sides of every pair exchange: the library produces them
// through its exports, the baselines send and expect them verbatim.
#pragma once

#include <stddef.h>
#include <stdio.h>

#include <string>

// read_standard: request 0x95 and a reading of weight 1.234, tare 0.5 with
// the tare flag set (the library turns it into status 6, "01.2340P00.5000").
static const unsigned char READ_REQUEST[8] = {0x02, 0x00, 0x95, 0x08, 0x00, 0x00, 0x0D, 0x0A};
static const unsigned char READ_REPLY[31] = {
    0x02, 0x00, 0x95, 31, 0x00, 0x00,                // header
    1, 0, 1,                                         // flag bytes
    '1', '.', '2', '3', '4', 0, 0, 0, 0, 0,          // weight field, bytes 9..18
    '0', '.', '5', 0, 0, 0, 0, 0, 0, 0,              // tare field, bytes 19..28
    0x0D, 0x0A,
};
static const char READING_TEXT[] = "01.2340P00.5000";
enum { READING_STATUS = 6 };

// The virtual SMA scale behind scale-service.exe: a stable gross 1.234 kg,
// which the service turns into the reading status 2, "01.2340P00.0000".
static const char SMA_WEIGHT_REQUEST[] = "\nW\r";
static const char SMA_WEIGHT_REPLY[] = "\n 1G       1.234kg \r";
static const char SERVICE_READING_TEXT[] = "01.2340P00.0000";
enum { SERVICE_READING_STATUS = 2 };

// set_tare_bykey: request 0x93 and a reply of status 0 with the text "OK".
static const unsigned char TARE_REQUEST[8] = {0x02, 0x00, 0x93, 0x08, 0x00, 0x00, 0x0D, 0x0A};
static const unsigned char TARE_REPLY[12] = {
    0x02, 0x00, 0x93, 12, 0x00, 0x00, 0x00, 0x00, 'O', 'K', 0x0D, 0x0A,
};

// ShowBalance(1234, 0, 5).
enum { BALANCE_1 = 1234, BALANCE_2 = 0, BALANCE_3 = 5 };
static const char BALANCE_COMMAND[] = "CMD showbalance     12.34     0.00      0.05      ";
enum { BALANCE_LENGTH = 50 };
static_assert(sizeof BALANCE_COMMAND - 1 == BALANCE_LENGTH, "showbalance is 50 bytes");

// Where the library spools and the baselines write the same records.
static const char SPOOL[] = "c:\\Quelvane\\print.tmp";

// PrintText(text, 24): 512 lines of 38 characters and CR LF, exactly the
// 20,480 bytes allowed, and the spool records the library makes of them.
static inline void make_spool_job(std::string *text, std::string *records)
{
    for (int i = 0; i < 512; i++) {
        char number[8];
        snprintf(number, sizeof number, "%03d ", i);
        std::string body = number + std::string("1 x bread, wholemeal") + " ";
        body.resize(38, '.');
        *text += body + "\r\n";
        *records += "2460" + body + "\r\n";
    }
}
