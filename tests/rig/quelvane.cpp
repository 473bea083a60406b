#include "rig/quelvane.h"

#include <windows.h>

#include <stdio.h>

std::string quelvane_path(const std::string &name)
{
    return "c:\\Quelvane\\" + name;
}

void quelvane_make_dir()
{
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

std::optional<std::string> read_quelvane_file(const std::string &name)
{
    FILE *f = fopen(quelvane_path(name).c_str(), "rb");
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

bool quelvane_file_exists(const std::string &name)
{
    return GetFileAttributesA(quelvane_path(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void remove_quelvane_file(const std::string &name)
{
    DeleteFileA(quelvane_path(name).c_str());
}
