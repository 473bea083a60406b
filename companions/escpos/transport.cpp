/*
 * Carries bytes to the printer over TCP, a serial port, the Windows print queue or a file, and
 * reads answers back from the first two. printer_open picks the opener for the configured kind and
 * leaves a socket or a handle in the PrinterLink, which the other printer_ functions then take.
 * printer_send goes through send_within, which repeats partial writes until the time allowed is
 * used up; printer_query is such a send followed by a one-byte read. printer_close ends the job
 * and resets the link.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>
#include <winspool.h>

#include <stdio.h>
#include <string.h>

#include "transport.h"

#include "common/connect.h"

namespace {

// Winsock and Win32 codes can share one switch because their numbers do not overlap.
std::string error_text(const char *what, unsigned long code)
{
    switch (code) {
    case WSAECONNREFUSED: return std::string(what) + ": connection refused";
    case WSAETIMEDOUT: return std::string(what) + ": no answer (timed out)";
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH: return std::string(what) + ": no route to the printer";
    case WSAECONNRESET: return std::string(what) + ": connection reset by the printer";
    case ERROR_FILE_NOT_FOUND: return std::string(what) + ": no such port or file";
    case ERROR_ACCESS_DENIED: return std::string(what) + ": access denied (in use?)";
    }
    return std::string(what) + ": error " + std::to_string(code);
}

bool open_tcp(const PrinterOutput &out, PrinterLink &link, std::string &error)
{
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
        error = out.text + ": Windows Sockets did not start";
        return false;
    }
    addrinfo hints = {}, *found = nullptr;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(out.target.c_str(), std::to_string(out.port).c_str(), &hints, &found) != 0 ||
        !found) {
        error = out.text + ": unknown host '" + out.target + "'";
        return false;
    }
    // Non-blocking from here on: a send waits only as long as the job may.
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    int failed = connect_within(s, found->ai_addr, (int)found->ai_addrlen, link.timeout_ms);
    // Freed only after the connection attempt, because the address given to connect_within lies in
    // this list.
    freeaddrinfo(found);
    if (failed) {
        error = error_text(out.text.c_str(), failed);
        closesocket(s);
        return false;
    }
    link.socket = s;
    return true;
}

// A read returns what has come in as soon as there is a byte, or nothing
// after read_ms; a write that the port does not take within write_ms fails.
void set_comm_timeouts(PrinterLink &link, int read_ms, int write_ms)
{
    COMMTIMEOUTS t = {};
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutMultiplier = MAXDWORD;
    t.ReadTotalTimeoutConstant = (DWORD)(read_ms > 0 ? read_ms : 1);
    // Kept at 1 or more, since a zero here together with the zero multiplier would mean no time
    // limit on writes.
    t.WriteTotalTimeoutConstant = (DWORD)(write_ms > 0 ? write_ms : 1);
    SetCommTimeouts(link.handle, &t);
    // Remembered so that send_some_handle can change the write limit and keep the read limit, and
    // printer_receive can tell whether it must set a new one.
    link.read_ms = read_ms;
}

void set_read_timeout(PrinterLink &link, int ms)
{
    set_comm_timeouts(link, ms, link.timeout_ms);
}

bool open_com(const StationConfig &config, PrinterLink &link, std::string &error)
{
    const PrinterOutput &out = config.output;
    // The device prefix is needed for COM10 and above, and works for the lower ports as well.
    std::string device = "\\\\.\\" + out.target;
    HANDLE h = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = error_text(out.text.c_str(), GetLastError());
        return false;
    }
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    // The current settings are read first, so fields not assigned below keep the port's own
    // values.
    GetCommState(h, &dcb);
    dcb.BaudRate = (DWORD)out.baud;
    dcb.ByteSize = (BYTE)out.data_bits;
    static const char PARITIES[] = "NOEMS";  // in the order of NOPARITY .. SPACEPARITY
    // The letter's place in the list is the Win32 value: E is at 2, which is EVENPARITY. The
    // parity must be one of these five letters, as strchr gives null for others.
    dcb.Parity = (BYTE)(strchr(PARITIES, out.parity) - PARITIES);
    dcb.StopBits = out.stop_bits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fParity = out.parity != 'N';
    dcb.fBinary = TRUE;
    // No flow control: if CTS or DSR were obeyed, a cable without those lines could stall the
    // writes.
    dcb.fOutxCtsFlow = dcb.fOutxDsrFlow = dcb.fOutX = dcb.fInX = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    if (!SetCommState(h, &dcb)) {
        // The message is put together before CloseHandle, which may change the last error.
        error = out.text + ": cannot set " + std::to_string(out.baud) + " baud, " +
                std::to_string(out.data_bits) + out.parity + std::to_string(out.stop_bits) +
                " (error " + std::to_string(GetLastError()) + ")";
        CloseHandle(h);
        return false;
    }
    link.handle = h;
    // Needs link.handle to be set already, as the timeouts are applied through the link. The purge
    // after it drops bytes received earlier, which could otherwise pass for a status answer.
    set_read_timeout(link, link.timeout_ms);
    PurgeComm(h, PURGE_RXCLEAR);
    return true;
}

bool open_spooler(const PrinterOutput &out, PrinterLink &link, std::string &error)
{
    HANDLE printer = nullptr;
    if (!OpenPrinterA((char *)out.target.c_str(), &printer, nullptr)) {
        error = out.text + ": no printer of that name (error " + std::to_string(GetLastError()) +
                ")";
        return false;
    }
    DOC_INFO_1A doc = {};
    doc.pDocName = (char *)"Receipt";
    // RAW makes the spooler pass the bytes on unchanged, so the ESC/POS commands reach the printer
    // as commands.
    doc.pDatatype = (char *)"RAW";
    if (!StartDocPrinterA(printer, 1, (BYTE *)&doc) || !StartPagePrinter(printer)) {
        error = out.text + ": the queue refused the job (error " + std::to_string(GetLastError()) +
                ")";
        ClosePrinter(printer);
        return false;
    }
    link.handle = printer;
    return true;
}

bool open_file(const PrinterOutput &out, PrinterLink &link, std::string &error)
{
    // Append access puts each write at the end, so jobs collect in the file instead of replacing
    // each other, and other programs may read it meanwhile.
    HANDLE h = CreateFileA(out.target.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = error_text(out.text.c_str(), GetLastError());
        return false;
    }
    link.handle = h;
    return true;
}

// Takes what the socket takes of size bytes within wait_ms.
long send_some_tcp(PrinterLink &link, const char *data, size_t size, int wait_ms,
                   std::string &error)
{
    SOCKET s = (SOCKET)link.socket;
    int n = send(s, data, (int)size, 0);
    if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK) {
        // Waited for only when the socket's buffer is full.
        if (wait_socket(s, true, wait_ms) <= 0)
            return 0;
        // Tried once more now that the socket reports room. If it still would block, 0 is returned
        // rather than an error, and send_within decides whether time is left.
        n = send(s, data, (int)size, 0);
        if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK)
            return 0;
    }
    if (n <= 0) {
        error = error_text("sending", WSAGetLastError());
        return -1;
    }
    return n;
}

// A serial port's write waits at most wait_ms; a file or a queue takes what
// it is given at once.
long send_some_handle(PrinterLink &link, const char *data, size_t size, int wait_ms,
                      std::string &error)
{
    // Only the write limit changes, to the time left for the whole send. A serial write that runs
    // out of time still succeeds, with a smaller n.
    if (link.kind == OutputKind::Com)
        set_comm_timeouts(link, link.read_ms, wait_ms);
    DWORD n = 0;
    BOOL ok = link.kind == OutputKind::Spooler
                  ? WritePrinter(link.handle, (void *)data, (DWORD)size, &n)
                  : WriteFile(link.handle, data, (DWORD)size, &n, nullptr);
    if (!ok) {
        error = error_text("writing", GetLastError());
        return -1;
    }
    return (long)n;
}

}  // namespace

// Offers the unsent rest to send_some until all bytes are taken, each time with the time left: of
// 3000 ms, 1200 used leaves 1800. A return of 0 is no failure but another turn of the loop, which
// gives up once no time is left. Empty bytes succeed without a call. send_some must fill in error
// when it returns a negative count.
bool send_within(const std::string &bytes, int timeout_ms, const SendSome &send_some,
                 const std::function<unsigned long()> &now_ms, std::string &error)
{
    unsigned long started = now_ms();
    for (size_t sent = 0; sent < bytes.size();) {
        // The unsigned subtraction survives the tick counter's wrap: from 0xFFFFFF00 to 0x00000100
        // is 0x200, or 512 ms.
        long waited = (long)(now_ms() - started);
        long left = timeout_ms - waited;
        if (left <= 0) {
            error = "the printer took " + std::to_string(sent) + " of " +
                    std::to_string(bytes.size()) + " bytes in " + std::to_string(timeout_ms) +
                    " ms";
            return false;
        }
        long n = send_some(bytes.data() + sent, bytes.size() - sent, (int)left, error);
        if (n < 0)
            return false;
        sent += (size_t)n;
    }
    return true;
}

bool printer_open(const StationConfig &config, PrinterLink &link, std::string &error)
{
    link = PrinterLink();
    // Kind and timeout go in before the opener runs, because open_tcp and open_com read
    // link.timeout_ms.
    link.kind = config.output.kind;
    link.timeout_ms = config.timeout_ms;
    switch (config.output.kind) {
    case OutputKind::Tcp: return open_tcp(config.output, link, error);
    case OutputKind::Com: return open_com(config, link, error);
    case OutputKind::Spooler: return open_spooler(config.output, link, error);
    case OutputKind::File: return open_file(config.output, link, error);
    case OutputKind::Preview: break;
    }
    error = "output=preview has no printer";
    return false;
}

bool printer_send(PrinterLink &link, const std::string &bytes, std::string &error)
{
    SendSome send_some = [&](const char *data, size_t size, int wait_ms, std::string &e) {
        return link.kind == OutputKind::Tcp ? send_some_tcp(link, data, size, wait_ms, e)
                                            : send_some_handle(link, data, size, wait_ms, e);
    };
    return send_within(bytes, link.timeout_ms, send_some, [] { return (unsigned long)GetTickCount(); },
                       error);
}

// Returns the one-byte answer as 0 to 255, or -1 with the reason, so even 0xFF stays distinct from
// a failure. It is for tcp and com, the outputs that output_answers accepts.
int printer_query(PrinterLink &link, const std::string &query, std::string &error)
{
    if (!printer_send(link, query, error))
        return -1;
    unsigned char answer = 0;
    if (link.kind == OutputKind::Tcp) {
        SOCKET s = (SOCKET)link.socket;
        if (wait_socket(s, false, link.timeout_ms) <= 0) {
            error = "no status answer within " + std::to_string(link.timeout_ms) + " ms";
            return -1;
        }
        int n = recv(s, (char *)&answer, 1, 0);
        if (n != 1) {
            error = n == 0 ? "the printer closed the connection" : error_text("status", WSAGetLastError());
            return -1;
        }
        return answer;
    }
    DWORD n = 0;
    if (!ReadFile(link.handle, &answer, 1, &n, nullptr) || n != 1) {
        error = "no status answer within " + std::to_string(link.timeout_ms) + " ms";
        return -1;
    }
    return answer;
}

// Returns the number of bytes read, 0 when nothing came within ms, or -1 with the reason. On tcp a
// recv of 0 means the other side closed, so it becomes -1 and is not passed on as silence.
int printer_receive(PrinterLink &link, char *buffer, int size, int ms, std::string &error)
{
    if (link.kind == OutputKind::Tcp) {
        SOCKET s = (SOCKET)link.socket;
        if (wait_socket(s, false, ms) <= 0)
            return 0;
        int n = recv(s, buffer, size, 0);
        if (n > 0)
            return n;
        error = n == 0 ? "the device closed the connection" : error_text("receiving", WSAGetLastError());
        return -1;
    }
    if (link.read_ms != ms)
        set_read_timeout(link, ms);
    DWORD n = 0;
    if (!ReadFile(link.handle, buffer, (DWORD)size, &n, nullptr)) {
        error = error_text("reading", GetLastError());
        return -1;
    }
    return (int)n;
}

void printer_discard_input(PrinterLink &link)
{
    if (link.kind == OutputKind::Com) {
        PurgeComm(link.handle, PURGE_RXCLEAR);
        return;
    }
    char chunk[256];
    // Ends because the socket is non-blocking: with nothing queued, recv fails at once instead of
    // waiting.
    while (recv((SOCKET)link.socket, chunk, sizeof chunk, 0) > 0) {
    }
}

void printer_close(PrinterLink &link)
{
    switch (link.kind) {
    case OutputKind::Tcp:
        if (link.socket != ~0ull) {
            // A graceful close: the bytes still queued reach the printer.
            shutdown((SOCKET)link.socket, SD_SEND);
            closesocket((SOCKET)link.socket);
        }
        break;
    case OutputKind::Spooler:
        if (link.handle) {
            // Page, document and handle are closed in the reverse order of open_spooler; ending
            // the document completes the job in the queue.
            EndPagePrinter(link.handle);
            EndDocPrinter(link.handle);
            ClosePrinter(link.handle);
        }
        break;
    case OutputKind::Com:
    case OutputKind::File:
        if (link.handle) {
            // On a serial port this waits until the bytes written have gone out, before the handle
            // is closed.
            FlushFileBuffers(link.handle);
            CloseHandle(link.handle);
        }
        break;
    case OutputKind::Preview: break;
    }
    // Forgets the closed socket or handle, so that it is not used or closed again through this
    // link.
    link = PrinterLink();
}
