// Scale client: the request and reply frames of the scale service, the
// exchange with reconnect-and-resend, and the pieces the scale operations
// share. Everything lives in fixed file-scope buffers; nothing is allocated.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <atomic>

enum {
    SOCKET_BUF_SIZE = 256,
    FRAME_HEADER_SIZE = 6,
    FRAME_OVERHEAD = 8,  // header and the closing CR LF
    REPLY_PAYLOAD = 6,   // first payload byte of a reply
    REPLY_TEXT = 8,      // reply_text of the tare commands
};

// Command numbers and their request lengths, header and CR LF included.
enum {
    CMD_READ_BASEINFO = 0x90,
    CMD_SEND_ZERO = 0x91,
    CMD_SEND_PRE_TARE = 0x92,
    CMD_SET_TARE_BYKEY = 0x93,
    CMD_CLEAR_TARE = 0x94,
    CMD_READ_STANDARD = 0x95,
    CMD_SWITCH_RESOLUTION = 0x96,
};
enum {
    LEN_READ_BASEINFO = 10,
    LEN_SEND_ZERO = 8,
    LEN_SEND_PRE_TARE = 12,
    LEN_SET_TARE_BYKEY = 8,
    LEN_CLEAR_TARE = 8,
    LEN_READ_STANDARD = 8,
    LEN_SWITCH_RESOLUTION = 10,
};

// The six bytes that begin every frame, little-endian, unaligned.
struct frame_header {
    uint16_t frame_head;  // 2 in a request; a reply's is not examined
    uint8_t cmd_no;
    uint16_t package_length;  // the whole frame in bytes
    uint8_t reserved;
};

extern unsigned char socket_sendbuf[SOCKET_BUF_SIZE];
extern unsigned char socket_recvbuf[SOCKET_BUF_SIZE];

// The code of the latest failed tare command or send_tare; 0 at load. A
// call that gives up without the scale lock, or a refusal beside another
// thread's tare, writes it too, so it is written from several threads.
extern std::atomic<int> last_tare_error;

// The header at the start of a frame buffer.
frame_header read_header(const unsigned char *frame);

// Writes the request into socket_sendbuf (payload: package_length - 8 bytes)
// and clears socket_recvbuf.
void build_request(uint8_t cmd_no, int package_length, const void *payload);

// How an exchange ends when it has no reply to show.
enum {
    EXCHANGE_RECONNECT_FAILED = -100,
    EXCHANGE_RECEIVE_FAILED = -101,
};
enum { SEND_DELIVERED = 0 };

// Sends the request in socket_sendbuf and reads frames until one of cmd_no
// is whole: its length (1 or more) is returned and the frame is in
// socket_recvbuf. Whole frames of other commands are passed over. A head that
// cannot be a frame ends it with the bytes held so far, which check_reply
// rejects. Or EXCHANGE_RECONNECT_FAILED / EXCHANGE_RECEIVE_FAILED. Every
// wait ends within SCALE_CALL_MS of the scale call's entry, besides the
// connects. An exchange that does not end with a valid reply closes the
// link, so that nothing meant for its request can reach a later one.
int scale_exchange(uint8_t cmd_no);
// Sends the request in socket_sendbuf, awaiting nothing: SEND_DELIVERED or
// EXCHANGE_RECONNECT_FAILED.
int scale_send_only();

// A whole frame of cmd_no, of at least the header and CR LF, ending CR LF.
bool check_reply(int n, uint8_t cmd_no);
// The trace sequence of a rejected reply, for commands 0x90 to 0x94.
void trace_bad_reply(int n, uint8_t cmd_no);

// A signed 16-bit little-endian value at the given reply byte.
int reply_int16(int offset);

// Decimal text to number: leading white space, an optional sign, digits
// with an optional point and fraction, an optional exponent; reading stops
// at the first byte that does not fit, at a NUL, or after `size` bytes. A
// text without a number gives 0. Nothing else is accepted: no hexadecimal,
// no "inf" or "nan". A value too large for a double gives an infinity.
double text_to_number(const char *text, size_t size);
enum : size_t { TEXT_UNBOUNDED = (size_t)-1 };  // NUL-terminated texts

// v rounded to a double: the x87 unit may keep intermediates in extended
// precision, and a store to memory rounds them as the arithmetic is meant.
double rounded(double v);

// The preset tare of a text in thousandths: the number times 1000.0, plus
// 0.000005, truncated toward zero. false when that does not fit a signed
// 32-bit integer (or the number is infinite): such a preset is refused.
bool preset_value(const char *text, int32_t *value);

// The reading of read_standard into `reading`, whose text may take at most
// max_text characters before its NUL. A reading that would not fit gives
// 255 and leaves `reading` untouched.
int read_reading(char *reading, int max_text);
enum {
    READING_TEXT_EXPORT = 15,   // a host's 17-byte buffer
    READING_TEXT_SCRATCH = 18,  // send_tare's own reading
    // The status byte, the text and its NUL.
    READING_SCRATCH_SIZE = 1 + READING_TEXT_SCRATCH + 1,
};
// The status bit of a reading that says a tare is in effect.
enum { READING_STATUS_TARE = 4 };
