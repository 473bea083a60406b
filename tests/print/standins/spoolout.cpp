// Stand-in for the print program, started by BeginPrint as
// c:\Quelvane\SpoolOut.exe. SpoolOut.ctl tells it what to answer:
//   "<ok|err|none|hold-err|err-open> <delay in ms>"
// A delay of -1 waits instead until SpoolOut.go exists (10 s at most).
// hold-err leaves ~Err.tmp held open without sharing (so that every probe of
// it meets a sharing violation) until SpoolOut.release appears. err-open
// writes ~Err.tmp as the C runtime does, shared for reading but not for
// deletion, and closes it only MARKER_OPEN_MS later.
// It records what it found when it started: SpoolOut.job holds a copy of
// print.tmp (absent when there was none), SpoolOut.start one line with its
// command line, show state and which markers existed. After the delay it
// leaves ~Ok.tmp, ~Err.tmp or nothing, and last of all SpoolOut.done.
#include <windows.h>

#include <stdio.h>
#include <string.h>

static const char dir[] = "c:\\Quelvane\\";

static void path_of(char *out, const char *name)
{
    snprintf(out, MAX_PATH, "%s%s", dir, name);
}

static bool exists(const char *name)
{
    char path[MAX_PATH];
    path_of(path, name);
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

static void write_file(const char *name, const char *bytes, size_t length)
{
    char path[MAX_PATH];
    path_of(path, name);
    FILE *f = fopen(path, "wb");
    if (!f)
        return;
    fwrite(bytes, 1, length, f);
    fclose(f);
}

static size_t read_file(const char *name, char *buffer, size_t size, bool *found)
{
    char path[MAX_PATH];
    path_of(path, name);
    FILE *f = fopen(path, "rb");
    *found = f != NULL;
    if (!f)
        return 0;
    size_t n = fread(buffer, 1, size, f);
    fclose(f);
    return n;
}

static int show_state()
{
    STARTUPINFOA si;
    GetStartupInfoA(&si);
    return (si.dwFlags & STARTF_USESHOWWINDOW) ? si.wShowWindow : -1;
}

static void hold_err_marker()
{
    char path[MAX_PATH];
    path_of(path, "~Err.tmp");
    HANDLE held = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    for (int waited = 0; !exists("SpoolOut.release") && waited < 600000; waited += 50)
        Sleep(50);
    CloseHandle(held);
}

enum { MARKER_OPEN_MS = 50 };

static void write_err_marker_slowly()
{
    char path[MAX_PATH];
    path_of(path, "~Err.tmp");
    FILE *f = fopen(path, "wb");
    if (!f)
        return;
    Sleep(MARKER_OPEN_MS);
    fclose(f);
}

static char job[1 << 16];

int main()
{
    char ctl[64] = {0};
    bool found;
    read_file("SpoolOut.ctl", ctl, sizeof ctl - 1, &found);
    char answer[16] = "none";
    int delay_ms = 0;
    sscanf(ctl, "%15s %d", answer, &delay_ms);

    char line[1024];
    int n = snprintf(line, sizeof line, "cmd=[%s] show=%d ok=%d err=%d tprint=%d\r\n",
                     GetCommandLineA(), show_state(), exists("~Ok.tmp"), exists("~Err.tmp"),
                     exists("~print.tmp"));
    size_t job_length = read_file("print.tmp", job, sizeof job, &found);
    if (found)
        write_file("SpoolOut.job", job, job_length);
    write_file("SpoolOut.start", line, (size_t)n);

    if (delay_ms >= 0)
        Sleep(delay_ms);
    for (int waited = 0; delay_ms < 0 && !exists("SpoolOut.go") && waited < 10000; waited += 10)
        Sleep(10);
    if (strcmp(answer, "ok") == 0)
        write_file("~Ok.tmp", "", 0);
    else if (strcmp(answer, "err") == 0)
        write_file("~Err.tmp", "", 0);
    else if (strcmp(answer, "hold-err") == 0)
        hold_err_marker();
    else if (strcmp(answer, "err-open") == 0)
        write_err_marker_slowly();
    write_file("SpoolOut.done", "", 0);
    return 0;
}
