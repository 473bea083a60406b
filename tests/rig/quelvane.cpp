/*
 * Test helpers that make, read, poll and delete files under one fixed directory, each building its
 * path through quelvane_path. The helpers that put a file there create the directory first, so a
 * test needs no setup call. The log reader and the guard at the end build on these: one splits a
 * log into alternating lines, the other renames the whole directory and later restores it.
 */
#include "rig/quelvane.h"

#include <windows.h>

#include <stdio.h>

#include <gtest/gtest.h>

std::string quelvane_path(const std::string &name)
{
    return "c:\\Quelvane\\" + name;
}

void quelvane_make_dir()
{
    // Fails harmlessly when the directory is already there, so callers may repeat it.
    CreateDirectoryA("c:\\Quelvane", nullptr);
}

void write_quelvane_file(const std::string &name, const std::string &bytes)
{
    quelvane_make_dir();
    FILE *f = fopen(quelvane_path(name).c_str(), "wb");
    if (!f)
        return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// An empty file gives an empty string, which is distinct from nullopt.
std::optional<std::string> read_whole_file(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return std::nullopt;
    std::string bytes;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        bytes.append(buf, n);
    fclose(f);
    return bytes;
}

std::optional<std::string> read_quelvane_file(const std::string &name)
{
    return read_whole_file(quelvane_path(name));
}

bool quelvane_file_exists(const std::string &name)
{
    return GetFileAttributesA(quelvane_path(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void remove_quelvane_file(const std::string &name)
{
    DeleteFileA(quelvane_path(name).c_str());
}

bool install_quelvane_program(const std::string &source, const std::string &name)
{
    quelvane_make_dir();
    return CopyFileA(source.c_str(), quelvane_path(name).c_str(), FALSE) != 0;
}

void remove_quelvane_program(const std::string &name)
{
    // At most 100 tries with 50 ms between them, about 5 s; it then returns without reporting a
    // file that is still there.
    for (int attempt = 0; attempt < 100 && quelvane_file_exists(name); ++attempt) {
        remove_quelvane_file(name);
        if (quelvane_file_exists(name))
            Sleep(50);
    }
}

bool wait_quelvane_file(const std::string &name, int timeout_ms)
{
    // The file is looked for before the time is checked, so a timeout of 0 still looks once. With
    // 50 it looks at 0, 20, 40 and 60 ms, then gives up.
    for (int waited = 0; !quelvane_file_exists(name); waited += 20) {
        if (waited >= timeout_ms)
            return false;
        Sleep(20);
    }
    return true;
}

std::vector<std::string> sys_log_messages()
{
    std::vector<std::string> messages;
    std::string log = read_quelvane_file("Sys.log").value_or("");
    size_t at = 0;
    bool stamp = true;
    while (at < log.size()) {
        size_t end = log.find("\r\n", at);
        if (end == std::string::npos) {
            ADD_FAILURE() << "Sys.log ends without CR LF: " << log.substr(at);
            break;
        }
        std::string line = log.substr(at, end - at);
        if (stamp && line.size() != 24)
            ADD_FAILURE() << "not a time stamp line: " << line;
        if (!stamp)
            messages.push_back(line);
        // Lines alternate between stamp and message. A malformed stamp still takes its turn, so
        // the messages after it stay in step.
        stamp = !stamp;
        at = end + 2;
    }
    if (!stamp)
        ADD_FAILURE() << "Sys.log ends after a time stamp line";
    return messages;
}

static const char away_dir[] = "c:\\Quelvane.away";

QuelvaneAway::QuelvaneAway() : moved_(MoveFileA("c:\\Quelvane", away_dir) != 0) {}

QuelvaneAway::~QuelvaneAway()
{
    // Without a successful move the directory is not the guard's to empty.
    if (!moved_)
        return;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA("c:\\Quelvane\\*", &found);
    if (h != INVALID_HANDLE_VALUE) {
        do
            DeleteFileA(quelvane_path(found.cFileName).c_str());
        while (FindNextFileA(h, &found));
        // An open search handle can keep the directory in use, so it is closed before the removal.
        FindClose(h);
    }
    // The old name must be free before the rename below can succeed.
    RemoveDirectoryA("c:\\Quelvane");
    if (!MoveFileA(away_dir, "c:\\Quelvane"))
        ADD_FAILURE() << "c:\\Quelvane could not be put back from " << away_dir;
}
