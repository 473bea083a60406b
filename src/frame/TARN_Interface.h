/*
 * TARN_Interface.h -- the checkout-station peripherals library for POS hosts.
 *
 * TARN_Interface.dll is a Windows DLL, built for 32-bit hosts and, as a
 * separate DLL of the same name, for 64-bit hosts; this header serves both.
 * It drives no device itself: it is a client of a scale service (TCP
 * 127.0.0.1:3002) and a customer display service (TCP 127.0.0.1:3005), and
 * hands print jobs and drawer kicks to the programs SpoolOut.exe and
 * DrawerKick.exe in c:\Quelvane.
 *
 * Every operation is exported twice:
 *   name          cdecl   (the caller removes the arguments)
 *   name_stdcall  stdcall (the operation removes its own arguments)
 * Both behave identically and return the same result.
 *
 * Linking: MinGW hosts link libTARN_Interface.dll.a, MSVC hosts link
 * TARN_Interface.lib; both name the DLL TARN_Interface.dll. Define
 * TARN_NO_DLLIMPORT to declare the functions without __declspec(dllimport),
 * for instance when the host resolves them with GetProcAddress.
 *
 * Every call runs to its end on the calling thread; the library has no
 * thread of its own. Texts are NUL-terminated 8-bit strings (code page 936
 * on the display), passed through unconverted; money amounts are int
 * hundredths.
 *
 * Threads: any thread may call any operation. The library runs the calls of
 * each kind one at a time: the scale operations, the display operations and
 * the print operations (PrintText, PrintTextByPaperWidth, BeginPrint) each
 * have a lock of their own, so a call waits while another thread's call of
 * its kind runs, and calls of different kinds never wait for each other.
 * Waiting calls are served in the order they came. A call waits for its
 * lock at most its kind's bound, counted from its entry: 30 s for a scale
 * call, 10 s for a display call, 150 s for a print call; one that cannot
 * have the lock by then returns what it returns when its own waits run out,
 * sending nothing: 255, or -8 for send_zero, clear_tare, send_pre_tare and
 * set_tare_bykey, and for send_tare 5 (buffer "5") or, given a preset, 248
 * (buffer "-8"). The exceptions: read_standard, entered while a tare command
 * or send_tare of another thread is anywhere in its call (waiting for the
 * scale or connecting included), returns 255 at once, and send_tare returns
 * 5 with buffer "5" at once; neither sends anything. While BeginPrint waits
 * it dispatches the calling thread's window messages, and the window
 * procedures may call the scale, display and drawer operations; BeginPrint
 * holds nothing of theirs.
 *
 * Every call is bounded: a connect to a service waits at most 2 s; a scale
 * call, its wait for the lock, its resends and the late frames it passes
 * over included, ends within 30 s of its entry, besides its connects
 * (send_tare's reading and tare command share the 30 s); BeginPrint waits at
 * most 120 s for the print program's answer, plus a probe of a marker file
 * that is already running (up to 20 s). A scale reply is read by its frame
 * head, however many receives it comes in. Before each request the bytes
 * already waiting on the link are discarded, and a request that ends without
 * its own valid reply closes the link, so a reply that comes late for an
 * earlier request is never taken as the answer. A reply the scale service
 * sends twice, the second after the next request went out, cannot be told
 * from that request's answer (the protocol has no sequence number). A link
 * that the service has closed is opened again, so the request reaches the
 * service.
 *
 * Floating point: the operations that compute with it mask every exception
 * while they do and give the host its x87 control word, MXCSR and status
 * flags back as they were, so a host that unmasks exceptions (Delphi,
 * C++Builder) never traps inside the library.
 */
#ifndef TARN_INTERFACE_H
#define TARN_INTERFACE_H

/* The library's version, and the only place it is written: the build, the
 * DLL's VERSIONINFO resource and the kit's package files take it from here.
 * A host can compare it with the loaded DLL's VERSIONINFO. */
#define TARN_INTERFACE_VERSION_MAJOR 1
#define TARN_INTERFACE_VERSION_MINOR 1
#define TARN_INTERFACE_VERSION_PATCH 0
#define TARN_INTERFACE_VERSION       "1.1.0"

/* The resource compiler reads this header for the version only. */
#ifndef RC_INVOKED

#ifdef __cplusplus
extern "C" {
#endif

#define TARN_CDECL   __cdecl
#define TARN_STDCALL __stdcall

#if defined(TARN_BUILDING_LIBRARY) || defined(TARN_NO_DLLIMPORT)
#  define TARN_API
#else
#  define TARN_API __declspec(dllimport)
#endif

/* Result codes. The scale operations also return -8 (scale link cannot be
 * opened), -9 (no valid reply) and the scale's own nonzero status values;
 * read_standard returns -1 and -2 for the lower and upper bracket marks;
 * send_tare returns 1 and 5 when it refused, or a failed tare command's
 * result in its low 8 bits. */
#define RC_OK        240 /* success */
#define RC_FAIL      255 /* failure: no link, no valid reply, bad argument, ... */
#define RC_SIZE_LOW  242 /* print text size below 12 */
#define RC_SIZE_HIGH 243 /* print text size above 72 */

/* One-byte boolean of SetDTRControl and ClearDTRControl: only the low byte
 * of the result register is defined. */
typedef unsigned char TARN_BOOL8;

/* Scale (TCP 127.0.0.1:3002) -------------------------------------------- */

/* Copies 64 bytes of base information into info (at least 64 bytes). */
TARN_API int TARN_CDECL   read_baseinfo(char *info);
TARN_API int TARN_STDCALL read_baseinfo_stdcall(char *info);

/* Reads weight and tare into reading (at least 17 bytes): byte 0 the status
 * bits (1, 2: scale flags; 4: tare in effect), then "%07.4fP%07.4f" with
 * weight and tare, or a bracket-mark text (result -2 above, -1 below), or an
 * empty text when the scale sent neither a number nor a mark (240). */
TARN_API int TARN_CDECL   read_standard(char *reading);
TARN_API int TARN_STDCALL read_standard_stdcall(char *reading);

/* Zeroes the scale: 240, -8, -9 or the scale's nonzero status. */
TARN_API int TARN_CDECL   send_zero(void);
TARN_API int TARN_STDCALL send_zero_stdcall(void);

/* Sends the low 16 bits of value as the new resolution; no reply awaited. */
TARN_API int TARN_CDECL   switch_resolution(int value);
TARN_API int TARN_STDCALL switch_resolution_stdcall(int value);

/* Tare commands. buffer (at least 248 bytes) receives the scale's reply
 * text on success, without a terminating NUL; it is untouched on failure. */
TARN_API int TARN_CDECL   clear_tare(char *buffer);
TARN_API int TARN_STDCALL clear_tare_stdcall(char *buffer);
TARN_API int TARN_CDECL   set_tare_bykey(char *buffer);
TARN_API int TARN_STDCALL set_tare_bykey_stdcall(char *buffer);
/* buffer holds the preset tare as decimal text on entry. */
TARN_API int TARN_CDECL   send_pre_tare(char *buffer);
TARN_API int TARN_STDCALL send_pre_tare_stdcall(char *buffer);
/* Automatic tare: presets a nonzero tare given in buffer, or else chooses
 * from a fresh reading. On failure buffer holds the code as decimal text. */
TARN_API int TARN_CDECL   send_tare(char *buffer);
TARN_API int TARN_STDCALL send_tare_stdcall(char *buffer);

/* Customer display (TCP 127.0.0.1:3005) ---------------------------------- */

TARN_API int TARN_CDECL   ShowProduct(const char *productText, int amount, int firstCode,
                                      int number, const char *shortText, int secondCode);
TARN_API int TARN_STDCALL ShowProduct_stdcall(const char *productText, int amount,
                                              int firstCode, int number,
                                              const char *shortText, int secondCode);
TARN_API int TARN_CDECL   ShowDisplayText(int firstNumber, int secondNumber, int textSize,
                                          const char *text);
TARN_API int TARN_STDCALL ShowDisplayText_stdcall(int firstNumber, int secondNumber,
                                                  int textSize, const char *text);
TARN_API int TARN_CDECL   ShowBalance(int firstAmount, int secondAmount, int thirdAmount);
TARN_API int TARN_STDCALL ShowBalance_stdcall(int firstAmount, int secondAmount,
                                              int thirdAmount);
/* show == 1 shows the customer form, any other value hides it. */
TARN_API int TARN_CDECL   ShowOrHideForm(int show);
TARN_API int TARN_STDCALL ShowOrHideForm_stdcall(int show);

/* Receipt printing ------------------------------------------------------ */

/* Appends each line of text to the spool file c:\Quelvane\print.tmp.
 * textSize 12..72; PrintText uses paper width 60. */
TARN_API int TARN_CDECL   PrintText(const char *text, int textSize);
TARN_API int TARN_STDCALL PrintText_stdcall(const char *text, int textSize);
TARN_API int TARN_CDECL   PrintTextByPaperWidth(const char *text, int textSize,
                                                int paperWidth);
TARN_API int TARN_STDCALL PrintTextByPaperWidth_stdcall(const char *text, int textSize,
                                                        int paperWidth);
/* Hands the spooled job to SpoolOut.exe and waits for its answer (up to
 * 120 s and a probe), dispatching the calling thread's window messages
 * meanwhile. */
TARN_API int TARN_CDECL   BeginPrint(void);
TARN_API int TARN_STDCALL BeginPrint_stdcall(void);

/* Cash drawer ----------------------------------------------------------- */

/* Starts c:\Quelvane\DrawerKick.exe: 240 when it started. */
TARN_API int TARN_CDECL   OpenCashDrawerEx(void);
TARN_API int TARN_STDCALL OpenCashDrawerEx_stdcall(void);

/* Kept for older hosts: these do nothing but answer. ----------------------- */

/* <windows.h> (through winspool.h) maps OpenPrinter to OpenPrinterA or
 * OpenPrinterW. After this header, OpenPrinter is the library's; a host that
 * also opens printers through the spooler calls OpenPrinterA/W by name. */
#ifdef OpenPrinter
#  undef OpenPrinter
#endif

TARN_API int TARN_CDECL          OpenPrinter(void);          /* 240 */
TARN_API int TARN_STDCALL        OpenPrinter_stdcall(void);
TARN_API int TARN_CDECL          ClosePrinterEx(void);       /* 240 */
TARN_API int TARN_STDCALL        ClosePrinterEx_stdcall(void);
TARN_API int TARN_CDECL          DisplayUpdate(void);        /* 240 */
TARN_API int TARN_STDCALL        DisplayUpdate_stdcall(void);
TARN_API int TARN_CDECL          OpenDisplay(int ignored);   /* 240 */
TARN_API int TARN_STDCALL        OpenDisplay_stdcall(int ignored);
TARN_API int TARN_CDECL          SetUnitPrice(int ignored);  /* 240 */
TARN_API int TARN_STDCALL        SetUnitPrice_stdcall(int ignored);
TARN_API TARN_BOOL8 TARN_CDECL   SetDTRControl(int ignored); /* 1 */
TARN_API TARN_BOOL8 TARN_STDCALL SetDTRControl_stdcall(int ignored);
TARN_API TARN_BOOL8 TARN_CDECL   ClearDTRControl(int ignored); /* 1 */
TARN_API TARN_BOOL8 TARN_STDCALL ClearDTRControl_stdcall(int ignored);
TARN_API void TARN_CDECL         DisplayText(int ignored);
TARN_API void TARN_STDCALL       DisplayText_stdcall(int ignored);
TARN_API void TARN_CDECL         IncreaseResolution(void);
TARN_API void TARN_STDCALL       IncreaseResolution_stdcall(void);

#ifdef __cplusplus
}
#endif

#endif /* RC_INVOKED */

#endif /* TARN_INTERFACE_H */
