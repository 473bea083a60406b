/*
 * Keeps recent device traffic as text lines in a bounded queue and copies it to a file from a
 * detached thread. One mutex guards both the queue and the counter of added lines; formatting and
 * file writing happen outside it, so a slow disk does not block device_log_add.
 */
#include <windows.h>

#include "device_log.h"

#include <stdio.h>

#include <deque>
#include <mutex>
#include <thread>

namespace {

std::mutex log_mutex;
std::deque<std::string> kept;
unsigned long long added = 0;  // lines added in all: tells the mirror of a change

std::string local_clock()
{
    SYSTEMTIME t;
    GetLocalTime(&t);
    char text[16];
    snprintf(text, sizeof text, "%02u:%02u:%02u.%03u", t.wHour, t.wMinute, t.wSecond,
             t.wMilliseconds);
    return text;
}

bool write_lines(const std::string &path, const std::vector<std::string> &lines)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    for (const std::string &line : lines)
        fprintf(f, "%s\r\n", line.c_str());
    // Buffered output may only fail on closing, so the result of fclose counts as well.
    return fclose(f) == 0;
}

}  // namespace

std::string shown_bytes(const std::string &bytes)
{
    std::string text;
    // Unsigned, so that byte 0xA9 prints as \xA9 and is not sign-extended.
    for (unsigned char c : bytes) {
        if (c == '\r' || c == '\n' || c == '\t' || c == '\\') {
            text += '\\';
            text += c == '\r' ? 'r' : c == '\n' ? 'n' : c == '\t' ? 't' : '\\';
        } else if (c < 0x20 || c > 0x7E) {
            char hex[5];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            text += hex;
        } else {
            text += (char)c;
        }
    }
    return text;
}

void device_log_add(char direction, const std::string &bytes, const std::string &note)
{
    std::string line = local_clock() + " " + direction + " " + shown_bytes(bytes);
    // The line already ends in a space when there are no bytes, so the note needs no further gap.
    if (!note.empty())
        line += (bytes.empty() ? "(" : "  (") + note + ")";
    std::lock_guard<std::mutex> lock(log_mutex);
    kept.push_back(std::move(line));
    if (kept.size() > DEVICE_LOG_KEPT)
        kept.pop_front();
    ++added;
}

std::vector<std::string> device_log_lines()
{
    std::lock_guard<std::mutex> lock(log_mutex);
    return std::vector<std::string>(kept.begin(), kept.end());
}

void device_log_mirror(const std::string &path)
{
    std::thread([path] {
        // A value the counter does not start at, so the first pass writes the file even when the
        // log is empty.
        unsigned long long written = ~0ull;
        for (;;) {
            unsigned long long now;
            {
                std::lock_guard<std::mutex> lock(log_mutex);
                // Read before the lines are copied: a line added in between causes one extra
                // write, whereas the opposite order could miss it.
                now = added;
            }
            // After a failed write the old count stays, so the next pass tries again.
            if (now != written && write_lines(path, device_log_lines()))
                written = now;
            Sleep(250);
        }
    }).detach();
}
