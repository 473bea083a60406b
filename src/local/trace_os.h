// The file, lock and clock calls of the trace.
#pragma once

struct trace_time {
    unsigned year, month, day, hour, minute, second, milliseconds;
};

// The file at path opened for appending (made when missing), shared with
// readers, other writers and a rename; nullptr when it cannot be opened.
void *trace_open_append(const char *path);
bool trace_write(void *file, const char *bytes, unsigned long count);
// The file's size; false when it cannot be had.
bool trace_file_size(void *file, unsigned long *size);
void trace_close(void *file);
// Renames from to to, replacing a file already there.
bool trace_replace_file(const char *from, const char *to);
void trace_local_time(trace_time *t);

// A lock of the trace's own, made once and never freed.
void *trace_make_lock();
void trace_lock(void *lock);
void trace_unlock(void *lock);
