// tarnctl: calls operations of TARN_Interface.dll by name, the way a
// technician tries a till: `tarnctl read_standard`, `tarnctl send_tare 1.5`,
// `tarnctl --stdcall ShowBalance 1234 0 5`. Prints the result code with its
// meaning and what came back in the buffer. `tarnctl trace` shows the end of
// the library's trace file. Operations joined by `--` run
// in one process, one after the other, so that a receipt's lines and its
// BeginPrint share the library's spool: the library clears the spool when
// it loads, so a second tarnctl would find none.
#include <windows.h>

#include <ctype.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "common/cp936.h"
#include "escpos/station.h"

namespace {

// Argument kinds: i int, s text, r reading buffer (out), b base information
// buffer (out), t tare reply buffer (out), p preset text (in) and tare reply
// buffer (out). Result kinds: i int, c one-byte boolean, v none.
struct Operation {
    const char *name;
    const char *args;
    char result;
    const char *usage;
};

const Operation OPERATIONS[] = {
    {"read_baseinfo", "b", 'i', ""},
    {"read_standard", "r", 'i', ""},
    {"send_zero", "", 'i', ""},
    {"switch_resolution", "i", 'i', "VALUE"},
    {"clear_tare", "t", 'i', ""},
    {"set_tare_bykey", "t", 'i', ""},
    {"send_pre_tare", "p", 'i', "[TARE]"},
    {"send_tare", "p", 'i', "[TARE]"},
    {"ShowProduct", "siiisi", 'i', "TEXT AMOUNT FIRSTCODE NUMBER SHORTTEXT SECONDCODE"},
    {"ShowDisplayText", "iiis", 'i', "FIRSTNUMBER SECONDNUMBER TEXTSIZE TEXT"},
    {"ShowBalance", "iii", 'i', "AMOUNT1 AMOUNT2 AMOUNT3"},
    {"ShowOrHideForm", "i", 'i', "SHOW"},
    {"PrintText", "si", 'i', "TEXT TEXTSIZE"},
    {"PrintTextByPaperWidth", "sii", 'i', "TEXT TEXTSIZE PAPERWIDTH"},
    {"BeginPrint", "", 'i', ""},
    {"OpenCashDrawerEx", "", 'i', ""},
    {"OpenPrinter", "", 'i', ""},
    {"ClosePrinterEx", "", 'i', ""},
    {"DisplayUpdate", "", 'i', ""},
    {"OpenDisplay", "i", 'i', "N"},
    {"SetUnitPrice", "i", 'i', "N"},
    {"SetDTRControl", "i", 'c', "N"},
    {"ClearDTRControl", "i", 'c', "N"},
    {"DisplayText", "i", 'v', "N"},
    {"IncreaseResolution", "", 'v', ""},
};

struct Name {
    int code;
    const char *text;
};

const Name COMMON_NAMES[] = {
    {240, "RC_OK"}, {255, "RC_FAIL"}, {-8, "scale link cannot be opened"},
    {-9, "no valid reply from the scale"},
};
const Name PRINT_NAMES[] = {{242, "RC_SIZE_LOW: text size below 12"},
                            {243, "RC_SIZE_HIGH: text size above 72"}};
const Name READING_NAMES[] = {{-1, "lower bracket mark: below the zero range"},
                              {-2, "upper bracket mark: above capacity"}};
const Name ZERO_NAMES[] = {{1, "not stable"}, {2, "load outside the zero range"}, {3, "overload"},
                           {-1, "scale error -1"}, {-2, "WGBUS error -2"},
                           {-3, "WGBUS error -3"}};
const Name TARE_NAMES[] = {{1, "disabled, outside of law"}, {2, "load"}, {3, "overload"},
                           {4, "parameter error: preset refused"}, {5, "data error"},
                           {-1, "COM transfer error"}, {-2, "WGBUS error -2"},
                           {-3, "WGBUS error -3"}};
const Name SEND_TARE_NAMES[] = {
    {1, "refused: tare in effect and no positive net weight (or status 1)"},
    {5, "refused: no reading (or status 5)"},
    {247, "tare command: no valid reply (-9)"},
    {248, "tare command: scale link lost (-8)"},
    {2, "load"}, {3, "overload"}, {4, "parameter error"},
    {253, "WGBUS error -3"}, {254, "WGBUS error -2"},
};

template <size_t N>
const char *find_name(const Name (&names)[N], int code)
{
    for (const Name &n : names)
        if (n.code == code)
            return n.text;
    return nullptr;
}

const char *result_name(const char *op, int code)
{
    const char *name = nullptr;
    std::string o = op;
    if (o == "send_tare" && code != 240 && code != 255)
        name = find_name(SEND_TARE_NAMES, code);
    else if (o == "read_standard")
        name = find_name(READING_NAMES, code);
    else if (o == "send_zero")
        name = find_name(ZERO_NAMES, code);
    else if (o == "clear_tare" || o == "set_tare_bykey" || o == "send_pre_tare")
        name = find_name(TARE_NAMES, code);
    else if (o.compare(0, 5, "Print") == 0)
        name = find_name(PRINT_NAMES, code);
    if (!name)
        name = find_name(COMMON_NAMES, code);
    return name ? name : "unknown code";
}

// A command-line text with \xHH escapes turned into bytes, so code page
// 936 texts can be typed on any console: "\xC6\xBB\xB9\xFB" is 苹果.
std::string unescape(const char *text)
{
    std::string out;
    for (const char *p = text; *p; ++p) {
        if (p[0] == '\\' && p[1] == 'x' && isxdigit((unsigned char)p[2]) &&
            isxdigit((unsigned char)p[3])) {
            out += (char)strtol(std::string(p + 2, 2).c_str(), nullptr, 16);
            p += 3;
        } else {
            out += *p;
        }
    }
    return out;
}

std::string printable(const char *bytes, size_t count)
{
    std::string raw(bytes, count);
    return gbk_to_utf8(raw);
}

void show_reading(const char *reading, int result)
{
    unsigned char status = (unsigned char)reading[0];
    printf("  status %u:%s%s%s\n", status, status & 2 ? " [2 flag byte 6: stable]" : "",
           status & 1 ? " [1 flag byte 7: at zero]" : "", status & 4 ? " [4 tare in effect]" : "");
    if (result == 240 && reading[1] == 0) {
        printf("  no weight in the reply\n");
        return;
    }
    if (result == -1 || result == -2) {
        printf("  text: %s\n", printable(reading + 1, strlen(reading + 1)).c_str());
        return;
    }
    printf("  weight %.7s  tare %.7s\n", reading + 1, reading + 9);
}

void show_base_info(const char *info)
{
    printf("  base information:");
    for (int i = 0; i < 64; ++i)
        printf("%s%02X", i % 16 ? " " : "\n    ", (unsigned char)info[i]);
    printf("\n    text: ");
    for (int i = 0; i < 64; ++i)
        putchar(isprint((unsigned char)info[i]) ? info[i] : '.');
    printf("\n");
}

// The word size of a DLL from its PE header's machine field, found as the
// loader finds it (the program's directory first): 32, 64, or 0 when the
// file cannot be found or is no PE file of either.
int dll_bits(const char *dll)
{
    char path[MAX_PATH];
    DWORD length = SearchPathA(nullptr, dll, nullptr, sizeof path, path, nullptr);
    if (length == 0 || length >= sizeof path)
        return 0;
    FILE *f = fopen(path, "rb");
    if (!f)
        return 0;
    unsigned char dos[64] = {0}, pe[6] = {0};
    bool read = fread(dos, 1, sizeof dos, f) == sizeof dos && dos[0] == 'M' && dos[1] == 'Z';
    long offset = dos[60] | (dos[61] << 8) | (dos[62] << 16) | ((long)dos[63] << 24);
    read = read && fseek(f, offset, SEEK_SET) == 0 && fread(pe, 1, sizeof pe, f) == sizeof pe &&
           !memcmp(pe, "PE\0\0", 4);
    fclose(f);
    int machine = read ? pe[4] | (pe[5] << 8) : 0;
    return machine == IMAGE_FILE_MACHINE_I386 ? 32 : machine == IMAGE_FILE_MACHINE_AMD64 ? 64 : 0;
}

HMODULE load(const char *dll)
{
    HMODULE lib = LoadLibraryA(dll);
    if (lib)
        return lib;
    DWORD error = GetLastError();
    const int own_bits = (int)sizeof(void *) * 8;
    int bits = error == ERROR_BAD_EXE_FORMAT ? dll_bits(dll) : 0;
    if (bits != 0 && bits != own_bits)
        fprintf(stderr, "tarnctl: cannot load %s: this is a %d-bit DLL; use the %d-bit tarnctl\n",
                dll, bits, bits);
    else
        fprintf(stderr, "tarnctl: cannot load %s (error %lu)\n", dll, error);
    return nullptr;
}

// The version of the module that was loaded, read from its own VERSIONINFO
// resource: a DLL of another build answers with its own numbers.
int print_version(HMODULE lib)
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(lib, path, sizeof path);
    if (length == 0 || length >= sizeof path) {
        fprintf(stderr, "tarnctl: cannot name the loaded DLL (error %lu)\n", GetLastError());
        return 1;
    }
    static char info[4096];
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT fixed_size = 0;
    if (size == 0 || size > sizeof info || !GetFileVersionInfoA(path, 0, sizeof info, info) ||
        !VerQueryValueA(info, "\\", (void **)&fixed, &fixed_size) ||
        fixed_size < sizeof *fixed) {
        fprintf(stderr, "tarnctl: %s has no version resource\n", path);
        return 1;
    }
    const char *name = strrchr(path, '\\') ? strrchr(path, '\\') + 1 : path;
    printf("%s %u.%u.%u (%s)\n", name, (unsigned)HIWORD(fixed->dwFileVersionMS),
           (unsigned)LOWORD(fixed->dwFileVersionMS), (unsigned)HIWORD(fixed->dwFileVersionLS), path);
    return 0;
}

// ---------------------------------------------------------------- the trace

const int TRACE_LINES = 40;

// The lines of the file at path, without their line ends; false when it
// cannot be read.
bool read_lines(const std::string &path, std::vector<std::string> &lines)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::string text;
    char chunk[65536];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, f)) > 0;)
        text.append(chunk, n);
    fclose(f);
    size_t at = 0;
    for (size_t end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return true;
}

// The last count lines of the trace file that station.ini names, taken from
// the end of the file kept at its last roll-over (PATH.1) as well when the
// current one holds fewer.
int show_trace(int count)
{
    std::string path = ini_trimmed(station_ini_value("trace", "file").value_or(""));
    if (path.empty()) {
        printf("tarnctl: the trace is off: %s has no [trace] file= key.\n"
               "Add one, such as file=c:\\Quelvane\\trace.log, and start the host again.\n",
               STATION_INI);
        return 1;
    }
    std::vector<std::string> lines, kept;
    bool have_kept = read_lines(path + ".1", kept);
    if (!read_lines(path, lines) && !have_kept) {
        printf("tarnctl: the trace is on ([trace] file= in %s), but there is no trace file %s "
               "yet:\nthe library writes it when a call traces something.\n",
               STATION_INI, path.c_str());
        return 1;
    }
    lines.insert(lines.begin(), kept.begin(), kept.end());
    size_t shown = lines.size() < (size_t)count ? lines.size() : (size_t)count;
    printf("tarnctl: the last %u lines of the trace %s%s ([trace] file= in %s):\n",
           (unsigned)shown, path.c_str(), have_kept ? " and .1 before it" : "", STATION_INI);
    for (size_t n = lines.size() - shown; n < lines.size(); ++n)
        printf("%s\n", lines[n].c_str());
    return 0;
}

// ---------------------------------------------------------------- the command line

void usage(FILE *out)
{
    fprintf(out, "usage: tarnctl [--stdcall] [--dll PATH] OPERATION [ARGUMENTS...]\n"
                 "                [-- OPERATION [ARGUMENTS...]]...\n"
                 "       tarnctl [--dll PATH] --version\n"
                 "       tarnctl trace [N]\n\n"
                 "Calls operations of TARN_Interface.dll (the cdecl name, or with\n"
                 "--stdcall its _stdcall twin) and prints each result code, its meaning\n"
                 "and the buffer it filled. Operations joined by -- run in this one\n"
                 "process in order, stopping at the first that does not answer 240; a\n"
                 "receipt needs that, as the library clears the spool when it loads:\n"
                 "  tarnctl PrintText \"Total 12.34\" 24 -- BeginPrint\n"
                 "Exits 0 when every operation answered 240 (or answers no code).\n"
                 "Texts may hold \\xHH escapes for code page 936.\n"
                 "Amounts are hundredths: ShowBalance 1234 0 5 shows 12.34 0.00 0.05.\n"
                 "--version prints the version and the path of the DLL it loaded.\n"
                 "trace prints the last N lines (40) of the trace file that\n"
                 "c:\\Quelvane\\station.ini names ([trace] file=PATH).\n\n"
                 "Operations:\n");
    for (const Operation &op : OPERATIONS)
        fprintf(out, "  %-22s %s\n", op.name, op.usage);
}

// Through a pointer to a function without arguments: the cast between
// function types is wanted here.
template <class F>
F as(FARPROC f)
{
    return (F)(void (*)(void))f;
}

// Every argument is one machine word, so a pointer stays whole on x64; only
// the low 32 bits of the result are defined (an int or a one-byte boolean).
typedef uintptr_t Word;
typedef Word(__cdecl *CdeclCall)(Word, Word, Word, Word, Word, Word);

// A stdcall function removes its own arguments, so it must be called with
// exactly as many as it takes.
Word call_stdcall(FARPROC f, int count, const Word *a)
{
    switch (count) {
    case 0: return as<Word(__stdcall *)()>(f)();
    case 1: return as<Word(__stdcall *)(Word)>(f)(a[0]);
    case 2: return as<Word(__stdcall *)(Word, Word)>(f)(a[0], a[1]);
    case 3: return as<Word(__stdcall *)(Word, Word, Word)>(f)(a[0], a[1], a[2]);
    case 4: return as<Word(__stdcall *)(Word, Word, Word, Word)>(f)(a[0], a[1], a[2], a[3]);
    default:
        return as<Word(__stdcall *)(Word, Word, Word, Word, Word, Word)>(f)(a[0], a[1], a[2], a[3],
                                                                            a[4], a[5]);
    }
}

// One operation of the command line with its arguments.
struct Step {
    const Operation *op = nullptr;
    const char **given = nullptr;
    int given_count = 0;
};

// Finds the operation and checks the count of its arguments; false with
// the reason on stderr.
bool read_step(const char **words, int count, Step &step)
{
    for (const Operation &o : OPERATIONS)
        if (!strcmp(o.name, words[0]))
            step.op = &o;
    if (!step.op) {
        fprintf(stderr, "tarnctl: no operation %s (tarnctl --help lists them)\n", words[0]);
        return false;
    }
    step.given = words + 1;
    step.given_count = count - 1;
    // Output buffers are the program's own; a preset text may be left out.
    int typed = 0, optional = 0;
    for (const char *k = step.op->args; *k; ++k) {
        typed += *k == 'i' || *k == 's' || *k == 'p';
        optional += *k == 'p';
    }
    if (step.given_count > typed || step.given_count < typed - optional) {
        fprintf(stderr, "usage: tarnctl %s %s\n", step.op->name, step.op->usage);
        return false;
    }
    return true;
}

// Calls the step's export and prints its result and buffer; true when it
// answered 240, or answers no code.
bool run_step(HMODULE lib, const char *dll, bool stdcall_twin, const Step &step)
{
    const Operation *op = step.op;
    std::string export_name = std::string(op->name) + (stdcall_twin ? "_stdcall" : "");
    FARPROC f = GetProcAddress(lib, export_name.c_str());
    if (!f) {
        fprintf(stderr, "tarnctl: %s does not export %s\n", dll, export_name.c_str());
        return false;
    }

    static char buffer[256];
    static std::string texts[6];
    memset(buffer, 0, sizeof buffer);
    int wanted = (int)strlen(op->args);
    Word words[6] = {};
    int next = 0;  // the next typed argument
    for (int k = 0; k < wanted; ++k) {
        switch (op->args[k]) {
        case 'i':
            words[k] = (unsigned)strtol(step.given[next++], nullptr, 0);
            break;
        case 's':
            texts[k] = unescape(step.given[next++]);
            words[k] = (Word)texts[k].c_str();
            break;
        case 'p':
            if (next < step.given_count)
                snprintf(buffer, sizeof buffer, "%s", step.given[next++]);
            words[k] = (Word)buffer;
            break;
        default:  // an output buffer
            words[k] = (Word)buffer;
        }
    }

    uint32_t raw = (uint32_t)(stdcall_twin ? call_stdcall(f, wanted, words)
                                           : as<CdeclCall>(f)(words[0], words[1], words[2],
                                                              words[3], words[4], words[5]));
    if (op->result == 'v') {
        printf("%s -> (no result)\n", export_name.c_str());
        return true;
    }
    if (op->result == 'c') {
        printf("%s -> %u\n", export_name.c_str(), raw & 0xFF);
        return true;
    }
    int result = (int)raw;
    printf("%s -> %d %s\n", export_name.c_str(), result, result_name(op->name, result));
    switch (op->args[0]) {
    case 'r':
        if (result != 255)
            show_reading(buffer, result);
        break;
    case 'b':
        if (result == 240)
            show_base_info(buffer);
        break;
    case 't':
    case 'p':
        printf("  buffer: \"%s\"\n", printable(buffer, strlen(buffer)).c_str());
        break;
    }
    return result == 240;
}

}  // namespace

int main(int argc, char **argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    bool stdcall_twin = false, version = false;
    const char *dll = "TARN_Interface.dll";
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && strcmp(argv[i], "--"); ++i) {
        if (!strcmp(argv[i], "--stdcall")) {
            stdcall_twin = true;
        } else if (!strcmp(argv[i], "--version")) {
            version = true;
        } else if (!strcmp(argv[i], "--dll") && i + 1 < argc) {
            dll = argv[++i];
        } else {
            usage(strcmp(argv[i], "--help") && strcmp(argv[i], "-h") ? stderr : stdout);
            return strcmp(argv[i], "--help") && strcmp(argv[i], "-h") ? 2 : 0;
        }
    }
    if (!version && i < argc && !strcmp(argv[i], "trace")) {
        int count = TRACE_LINES;
        if (i + 2 < argc || (i + 1 < argc && !ini_number(argv[i + 1], 1, 1000000, count))) {
            fprintf(stderr, "usage: tarnctl trace [N]\n");
            return 2;
        }
        return show_trace(count);
    }
    if (version) {
        HMODULE lib = load(dll);
        return lib ? print_version(lib) : 1;
    }
    // Every step is checked before the DLL is loaded, so a mistyped one
    // does not leave half a job behind.
    std::vector<Step> steps;
    for (int begin = i; begin <= argc; ++begin) {
        int end = begin;
        while (end < argc && strcmp(argv[end], "--"))
            ++end;
        if (end == begin) {
            usage(stderr);
            return 2;
        }
        Step step;
        if (!read_step((const char **)argv + begin, end - begin, step))
            return 2;
        steps.push_back(step);
        begin = end;
    }

    HMODULE lib = load(dll);
    if (!lib)
        return 1;
    for (size_t n = 0; n < steps.size(); ++n) {
        if (run_step(lib, dll, stdcall_twin, steps[n]))
            continue;
        if (n + 1 < steps.size())
            fprintf(stderr, "tarnctl: stopped after %s; the operations after it were not called\n",
                    steps[n].op->name);
        return 1;
    }
    return 0;
}
