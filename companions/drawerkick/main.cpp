// DrawerKick.exe: the drawer program of c:\Quelvane. With [drawer]
// output=printer in c:\Quelvane\station.ini it sends the drawer-kick pulse
// (ESC p) for the configured pin through the printer's output; otherwise
// (no station.ini, output=log) the station has no drawer wired to it. Either
// way each kick, or the reason it failed, goes to c:\Quelvane\DrawerKick.log
// with its local time. Exits 1 when the pulse could not be sent.
#include <windows.h>

#include <stdio.h>

#include <string>

#include "escpos/escpos.h"
#include "escpos/transport.h"

namespace {

bool log_line(const std::string &message)
{
    SYSTEMTIME t;
    GetLocalTime(&t);
    FILE *f = fopen("c:\\Quelvane\\DrawerKick.log", "ab");
    if (!f)
        return false;
    fprintf(f, "%04d-%02d-%02d %02d:%02d:%02d.%03d %s\r\n", t.wYear, t.wMonth, t.wDay, t.wHour,
            t.wMinute, t.wSecond, t.wMilliseconds, message.c_str());
    return fclose(f) == 0;
}

bool kick(const StationConfig &config, std::string &reason)
{
    if (config.output.kind == OutputKind::Preview) {
        reason = "[drawer] output=printer, but [printer] output=preview names no printer";
        return false;
    }
    PrinterLink link;
    if (!printer_open(config, link, reason))
        return false;
    bool sent =
        printer_send(link, escpos::drawer_pulse(config.pin, config.on_ms, config.off_ms), reason);
    printer_close(link);
    if (!sent)
        reason = config.output.text + ": " + reason;
    return sent;
}

}  // namespace

int main()
{
    StationConfig config;
    std::string reason;
    if (!read_station_config(config, reason)) {
        log_line("drawer not kicked: " + reason);
        return 1;
    }
    if (config.drawer == DrawerOutput::Log)
        return log_line("drawer opened") ? 0 : 1;
    if (!kick(config, reason)) {
        log_line("drawer not kicked: " + reason);
        return 1;
    }
    int off_ms = escpos::pulse_off_ms(config.on_ms, config.off_ms);
    std::string lengthened =
        off_ms != config.off_ms / 2 * 2
            ? " (off=" + std::to_string(config.off_ms) +
                  " is shorter than on: the printer keeps it off as long as on)"
            : "";
    log_line("drawer kicked: pin " + std::to_string(config.pin) + ", " +
             std::to_string(config.on_ms / 2 * 2) + " ms on, " + std::to_string(off_ms) +
             " ms off" + lengthened + ", on " + config.output.text);
    return 0;
}
