/*
 * TARN_Interface.h -- the checkout-station peripherals library for POS hosts.
 * Copyright (c) 2026 TARN Station contributors. MIT License (see LICENSE).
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
 * Every call runs to its end on the calling thread. Texts are NUL-terminated
 * 8-bit strings (code page 936 on the display), passed through unconverted;
 * money amounts are int hundredths.
 *
 * Loading: LoadLibrary returns at once. The start-up runs right after it on
 * a thread of the library's own, which ends with it: the first process of
 * the station (the Windows logon session) to load the DLL removes the print
 * files of an earlier run (print.tmp, ~print.tmp, ~Ok.tmp, ~Err.tmp); a
 * process that loads it while another one has it loaded leaves them alone.
 * Then Windows Sockets 1.1 starts and both services are connected. Every
 * operation first waits for the start-up to end, 5 s at most; if Windows
 * Sockets did not start, every operation fails (255, or -8 for the scale
 * commands that return it); the stubs answer as always. Once loaded, the
 * DLL stays loaded until the process ends: FreeLibrary does not unmap it,
 * and a later LoadLibrary finds the same instance with its connections.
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
 * holds nothing of theirs. A print operation (PrintText,
 * PrintTextByPaperWidth, BeginPrint) called there, on the thread whose
 * BeginPrint is waiting, returns 255 at once and changes nothing: the job in
 * flight is not touched.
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

/* The word size. The kit's package files (pkg-config, CMake) define
 * TARN_KIT_BITS as the kit's, 32 or 64, so that a host of the other size
 * stops here rather than at the linker's "undefined reference to
 * _imp__...". A host that sets the flags by hand may define it too. */
#if defined(TARN_KIT_BITS)
#  if defined(_WIN64) && TARN_KIT_BITS != 64
#    error "TARN_Interface.h: this is the 32-bit kit (win32) and the host is 64-bit: build it against the 64-bit kit (TARN_Interface-*-win64)"
#  elif !defined(_WIN64) && TARN_KIT_BITS != 32
#    error "TARN_Interface.h: this is the 64-bit kit (win64) and the host is 32-bit: build it against the 32-bit kit (TARN_Interface-*-win32)"
#  endif
#endif

/* <windows.h> comes in first, with its winspool.h: that maps OpenPrinter
 * to OpenPrinterA or OpenPrinterW, and this header takes the name back
 * (see OpenPrinter below), which holds only when the macro is defined
 * before. So the host may include the two in either order. A host that
 * defines TARN_NO_WINDOWS_H keeps <windows.h> out; it then includes
 * <windows.h>, if at all, before this header. */
#if !defined(TARN_BUILDING_LIBRARY) && !defined(TARN_NO_WINDOWS_H)
#  if defined(__has_include)
#    if __has_include(<windows.h>)
#      define TARN_INCLUDE_WINDOWS_H_
#    endif
#  elif defined(_WIN32)
#    define TARN_INCLUDE_WINDOWS_H_
#  endif
#  ifdef TARN_INCLUDE_WINDOWS_H_
#    undef TARN_INCLUDE_WINDOWS_H_
#    include <windows.h>
#    include <winspool.h>
#  endif
#endif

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

/* A NULL pointer where an operation takes a buffer or a text gives RC_FAIL
 * and changes nothing (PrintText and PrintTextByPaperWidth check textSize
 * first). The library never learns a buffer's size: a buffer smaller than
 * the size below may be written past its end. */

/* The sizes of the callers' buffers. */
#define TARN_READING_SIZE    17  /* read_standard: status byte, 15 characters, NUL */
#define TARN_BASEINFO_SIZE   64  /* read_baseinfo: the base information, no NUL */
#define TARN_TARE_TEXT_SIZE 248  /* the longest reply text of the tare commands */

/* The status bits of a reading (its byte 0). The library sets them from
 * the scale service's three flag bytes and gives the first two no meaning
 * of its own: the station's scale service sets TARN_READING_ZERO while the
 * gross load is at zero and TARN_READING_STABLE while the weight is steady.
 * send_tare relies on TARN_READING_TARE. */
#define TARN_READING_ZERO   1  /* the service's second flag byte */
#define TARN_READING_STABLE 2  /* the service's first flag byte */
#define TARN_READING_TARE   4  /* a tare is in effect */

/* One-byte boolean of SetDTRControl and ClearDTRControl: only the low byte
 * of the result register is defined. */
typedef unsigned char TARN_BOOL8;

/* Scale (TCP 127.0.0.1:3002) -------------------------------------------- */

/* Copies the scale's 64 bytes of base information into info (at least
 * TARN_BASEINFO_SIZE bytes) as the service sent them: the library reads none
 * of it and adds no NUL; a reply with fewer bytes gives its closing CR LF
 * and zeros in their place. The station's scale service sends NUL-padded
 * ASCII fields: name (bytes 0-15), version (16-23), serial number (24-31),
 * capacity (32-39), division (40-47), zero range (48-55), unit (56-59),
 * resolution (60-63). On failure info is untouched. */
TARN_API int TARN_CDECL   read_baseinfo(char *info);
TARN_API int TARN_STDCALL read_baseinfo_stdcall(char *info);

/* Reads weight and tare into reading (at least TARN_READING_SIZE bytes):
 * byte 0 the status bits (TARN_READING_ZERO, _STABLE, _TARE), then
 * "%07.4fP%07.4f" with weight and tare, or a bracket-mark text (result -2
 * above, -1 below), or an empty text when the service sends neither a
 * number nor a mark (240). A reading longer than 15 characters gives 255;
 * on 255 reading is untouched. */
TARN_API int TARN_CDECL   read_standard(char *reading);
TARN_API int TARN_STDCALL read_standard_stdcall(char *reading);

/* Zeroes the scale: 240, -8, -9 or the scale's nonzero status. */
TARN_API int TARN_CDECL   send_zero(void);
TARN_API int TARN_STDCALL send_zero_stdcall(void);

/* Sends the low 16 bits of value as the new resolution; no reply awaited. */
TARN_API int TARN_CDECL   switch_resolution(int value);
TARN_API int TARN_STDCALL switch_resolution_stdcall(int value);

/* Tare commands. buffer (at least TARN_TARE_TEXT_SIZE bytes) receives the
 * scale's reply text on success, written over its start without a
 * terminating NUL: the bytes after it keep what they held, and a reply text
 * without a NUL brings the frame's closing CR LF along. A host zeroes
 * TARN_TARE_TEXT_SIZE + 1 bytes first to read a terminated text. On
 * failure buffer is untouched. */
TARN_API int TARN_CDECL   clear_tare(char *buffer);
TARN_API int TARN_STDCALL clear_tare_stdcall(char *buffer);
TARN_API int TARN_CDECL   set_tare_bykey(char *buffer);
TARN_API int TARN_STDCALL set_tare_bykey_stdcall(char *buffer);
/* buffer holds the preset tare as decimal text on entry. */
TARN_API int TARN_CDECL   send_pre_tare(char *buffer);
TARN_API int TARN_STDCALL send_pre_tare_stdcall(char *buffer);
/* Automatic tare: presets a nonzero tare given in buffer, or else chooses
 * from a fresh reading. On failure buffer holds the code as NUL-terminated
 * decimal text. */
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
 * meanwhile; a SpoolOut.exe that cannot be started ends the call at once
 * with 255. A print operation called from a window procedure during that
 * wait returns 255 at once. */
TARN_API int TARN_CDECL   BeginPrint(void);
TARN_API int TARN_STDCALL BeginPrint_stdcall(void);

/* Cash drawer ----------------------------------------------------------- */

/* Starts c:\Quelvane\DrawerKick.exe, hidden. Where station.ini says
 * [drawer] output=printer the drawer is pulsed through the receipt printer,
 * so the call waits (at most 3 s) for the program's answer: 240 when it
 * exits 0 (the pulse went out), 255 when it exits otherwise, cannot be
 * started or has not finished within the 3 s (it is then ended, so the
 * drawer cannot open after the till was told it did not). On any other
 * station it does not wait: 240 when the program started. (Earlier versions
 * returned 240 once the program started, on every station.) */
TARN_API int TARN_CDECL   OpenCashDrawerEx(void);
TARN_API int TARN_STDCALL OpenCashDrawerEx_stdcall(void);

/* Kept for older hosts: these do nothing but answer. ----------------------- */

/* <windows.h> (through winspool.h) maps OpenPrinter to OpenPrinterA or
 * OpenPrinterW. After this header, OpenPrinter is the library's, whichever
 * came first (see the top); a host that also opens printers through the
 * spooler calls OpenPrinterA/W by name. */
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

/* Function-pointer types for hosts that take the operations with
 * GetProcAddress (define TARN_NO_DLLIMPORT): TARN_PFN_name for name and
 * TARN_PFN_name_stdcall for its twin, e.g.
 *   TARN_PFN_read_standard_stdcall read = (TARN_PFN_read_standard_stdcall)
 *       (void (*)(void))GetProcAddress(dll, "read_standard_stdcall");
 * The names are exported undecorated, the twins too. */
typedef int (TARN_CDECL *TARN_PFN_read_baseinfo)(char *info);
typedef int (TARN_STDCALL *TARN_PFN_read_baseinfo_stdcall)(char *info);
typedef int (TARN_CDECL *TARN_PFN_read_standard)(char *reading);
typedef int (TARN_STDCALL *TARN_PFN_read_standard_stdcall)(char *reading);
typedef int (TARN_CDECL *TARN_PFN_send_zero)(void);
typedef int (TARN_STDCALL *TARN_PFN_send_zero_stdcall)(void);
typedef int (TARN_CDECL *TARN_PFN_switch_resolution)(int value);
typedef int (TARN_STDCALL *TARN_PFN_switch_resolution_stdcall)(int value);
typedef int (TARN_CDECL *TARN_PFN_clear_tare)(char *buffer);
typedef int (TARN_STDCALL *TARN_PFN_clear_tare_stdcall)(char *buffer);
typedef int (TARN_CDECL *TARN_PFN_set_tare_bykey)(char *buffer);
typedef int (TARN_STDCALL *TARN_PFN_set_tare_bykey_stdcall)(char *buffer);
typedef int (TARN_CDECL *TARN_PFN_send_pre_tare)(char *buffer);
typedef int (TARN_STDCALL *TARN_PFN_send_pre_tare_stdcall)(char *buffer);
typedef int (TARN_CDECL *TARN_PFN_send_tare)(char *buffer);
typedef int (TARN_STDCALL *TARN_PFN_send_tare_stdcall)(char *buffer);
typedef int (TARN_CDECL *TARN_PFN_ShowProduct)(const char *, int, int, int, const char *, int);
typedef int (TARN_STDCALL *TARN_PFN_ShowProduct_stdcall)(const char *, int, int, int, const char *, int);
typedef int (TARN_CDECL *TARN_PFN_ShowDisplayText)(int, int, int, const char *);
typedef int (TARN_STDCALL *TARN_PFN_ShowDisplayText_stdcall)(int, int, int, const char *);
typedef int (TARN_CDECL *TARN_PFN_ShowBalance)(int, int, int);
typedef int (TARN_STDCALL *TARN_PFN_ShowBalance_stdcall)(int, int, int);
typedef int (TARN_CDECL *TARN_PFN_ShowOrHideForm)(int show);
typedef int (TARN_STDCALL *TARN_PFN_ShowOrHideForm_stdcall)(int show);
typedef int (TARN_CDECL *TARN_PFN_PrintText)(const char *text, int textSize);
typedef int (TARN_STDCALL *TARN_PFN_PrintText_stdcall)(const char *text, int textSize);
typedef int (TARN_CDECL *TARN_PFN_PrintTextByPaperWidth)(const char *, int, int);
typedef int (TARN_STDCALL *TARN_PFN_PrintTextByPaperWidth_stdcall)(const char *, int, int);
typedef int (TARN_CDECL *TARN_PFN_BeginPrint)(void);
typedef int (TARN_STDCALL *TARN_PFN_BeginPrint_stdcall)(void);
typedef int (TARN_CDECL *TARN_PFN_OpenCashDrawerEx)(void);
typedef int (TARN_STDCALL *TARN_PFN_OpenCashDrawerEx_stdcall)(void);
typedef int (TARN_CDECL *TARN_PFN_OpenPrinter)(void);
typedef int (TARN_STDCALL *TARN_PFN_OpenPrinter_stdcall)(void);
typedef int (TARN_CDECL *TARN_PFN_ClosePrinterEx)(void);
typedef int (TARN_STDCALL *TARN_PFN_ClosePrinterEx_stdcall)(void);
typedef int (TARN_CDECL *TARN_PFN_DisplayUpdate)(void);
typedef int (TARN_STDCALL *TARN_PFN_DisplayUpdate_stdcall)(void);
typedef int (TARN_CDECL *TARN_PFN_OpenDisplay)(int);
typedef int (TARN_STDCALL *TARN_PFN_OpenDisplay_stdcall)(int);
typedef int (TARN_CDECL *TARN_PFN_SetUnitPrice)(int);
typedef int (TARN_STDCALL *TARN_PFN_SetUnitPrice_stdcall)(int);
typedef TARN_BOOL8 (TARN_CDECL *TARN_PFN_SetDTRControl)(int);
typedef TARN_BOOL8 (TARN_STDCALL *TARN_PFN_SetDTRControl_stdcall)(int);
typedef TARN_BOOL8 (TARN_CDECL *TARN_PFN_ClearDTRControl)(int);
typedef TARN_BOOL8 (TARN_STDCALL *TARN_PFN_ClearDTRControl_stdcall)(int);
typedef void (TARN_CDECL *TARN_PFN_DisplayText)(int);
typedef void (TARN_STDCALL *TARN_PFN_DisplayText_stdcall)(int);
typedef void (TARN_CDECL *TARN_PFN_IncreaseResolution)(void);
typedef void (TARN_STDCALL *TARN_PFN_IncreaseResolution_stdcall)(void);

#ifdef __cplusplus
}
#endif

#endif /* RC_INVOKED */

#endif /* TARN_INTERFACE_H */
