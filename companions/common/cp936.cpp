#include "cp936.h"

#include <windows.h>

#include <vector>

std::string gbk_to_utf8(const std::string &bytes)
{
    if (bytes.empty())
        return std::string();
    int wide_count = MultiByteToWideChar(936, 0, bytes.data(), (int)bytes.size(), nullptr, 0);
    if (wide_count <= 0)
        return std::string();
    std::vector<wchar_t> wide(wide_count);
    MultiByteToWideChar(936, 0, bytes.data(), (int)bytes.size(), wide.data(), wide_count);
    int count = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_count, nullptr, 0, nullptr,
                                    nullptr);
    std::string utf8(count > 0 ? count : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_count, &utf8[0], count, nullptr, nullptr);
    return utf8;
}
