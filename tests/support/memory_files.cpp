/*
 * Serves the platform table's file entries from a map of path to bytes, so code that goes through
 * the table reads and writes memory. An open handle is a slot in a fixed array, pointing straight
 * at the string in the map. Writes therefore show at once to other handles and to memory_file,
 * before any close. use_memory_files has to run first, since it puts the entries in.
 */
#include "support/memory_files.h"

#include <string.h>

#include <map>

#include "platform/platform.h"

namespace {

enum { OPEN_FILES = 8, ERROR_FILE_NOT_FOUND = 2 };

// A std::map keeps its strings in place as other paths are added, so the pointers held in open
// slots stay good.
std::map<std::string, std::string> files;

struct open_file {
    std::string *bytes;  // nullptr: the slot is free
    size_t position;
    bool append;
};
open_file opened[OPEN_FILES];
unsigned long last_error;

void *file_open(const char *path, const char *mode)
{
    auto found = files.find(path);
    // Only modes starting with 'r' need the file to exist; the others create it below, through
    // files[path].
    if (found == files.end() && mode[0] == 'r') {
        last_error = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    for (open_file &f : opened) {
        if (f.bytes)
            continue;
        f.bytes = &files[path];
        if (mode[0] == 'w')
            f.bytes->clear();
        f.position = 0;
        f.append = mode[0] == 'a';
        return &f;
    }
    // All eight slots are taken: the open fails and last_error keeps its earlier value.
    return nullptr;
}

size_t file_read(void *file, void *buffer, size_t size)
{
    open_file &f = *(open_file *)file;
    // A cut can leave the position past the end: at 10 in a file cut to 4 bytes, left is 0 instead
    // of wrapping round.
    size_t left = f.position < f.bytes->size() ? f.bytes->size() - f.position : 0;
    size_t n = left < size ? left : size;
    memcpy(buffer, f.bytes->data() + f.position, n);
    f.position += n;
    return n;
}

size_t file_write(void *file, const void *bytes, size_t length)
{
    open_file &f = *(open_file *)file;
    // Append goes to the current end at every write, so bytes added through another handle are
    // kept.
    if (f.append)
        f.position = f.bytes->size();
    // Grows only past the end: 5 bytes at position 8 of a 10-byte file make it 13, the first two
    // overwriting.
    if (f.bytes->size() < f.position + length)
        f.bytes->resize(f.position + length);
    memcpy(&(*f.bytes)[f.position], bytes, length);
    f.position += length;
    return length;
}

long file_end(void *file)
{
    open_file &f = *(open_file *)file;
    f.position = f.bytes->size();
    return (long)f.position;
}

bool file_close(void *file)
{
    ((open_file *)file)->bytes = nullptr;
    return true;
}

bool file_delete(const char *path)
{
    if (files.erase(path))
        return true;
    last_error = ERROR_FILE_NOT_FOUND;
    return false;
}

bool file_opens_for_reading(const char *path)
{
    if (files.count(path))
        return true;
    last_error = ERROR_FILE_NOT_FOUND;
    return false;
}

bool file_truncate(const char *path, unsigned long size)
{
    auto found = files.find(path);
    if (found == files.end())
        return false;
    // A size above the present one lengthens the file with zero bytes.
    found->second.resize(size);
    return true;
}

void read_ini_value(const char *, const char *, const char *, char *value, size_t size)
{
    if (size)
        value[0] = '\0';
}

void *watch_directory(const char *)
{
    return nullptr;
}

bool rewatch_directory(void *)
{
    return false;
}

void unwatch_directory(void *) {}

unsigned long get_last_error()
{
    return last_error;
}

}  // namespace

void remove_all_memory_files()
{
    // Slots are freed before the map is cleared, as they point into its strings.
    for (open_file &f : opened)
        f.bytes = nullptr;
    files.clear();
}

void use_memory_files()
{
    remove_all_memory_files();
    platform.file_open = file_open;
    platform.file_read = file_read;
    platform.file_write = file_write;
    platform.file_end = file_end;
    platform.file_close = file_close;
    platform.file_delete = file_delete;
    platform.file_opens_for_reading = file_opens_for_reading;
    platform.file_truncate = file_truncate;
    platform.read_ini_value = read_ini_value;
    platform.watch_directory = watch_directory;
    platform.rewatch_directory = rewatch_directory;
    platform.unwatch_directory = unwatch_directory;
    platform.last_error = get_last_error;
}

std::optional<std::string> memory_file(const std::string &path)
{
    auto found = files.find(path);
    if (found == files.end())
        return std::nullopt;
    return found->second;
}

void put_memory_file(const std::string &path, const std::string &bytes)
{
    // Assigns into the existing string, so a handle open on this path reads the new bytes from its
    // old position.
    files[path] = bytes;
}

void remove_memory_file(const std::string &path)
{
    files.erase(path);
}
