// The files of a print job and of the stand-in print program in
// c:\Quelvane, as the hand-off tests make, read and clear them.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rig/quelvane.h"

namespace job_files {

using Log = std::vector<std::string>;

const char *const job[] = {"~Err.tmp", "~Ok.tmp", "~print.tmp", "print.tmp"};
const char *const standin[] = {"SpoolOut.ctl",  "SpoolOut.start", "SpoolOut.job",
                               "SpoolOut.done", "SpoolOut.go",    "SpoolOut.release"};
// What the stand-in records of a start with no markers left over.
const std::string clean_start =
    "cmd=[c:\\Quelvane\\SpoolOut.exe] show=0 ok=0 err=0 tprint=0\r\n";
// Sys.log after a hand-off that had no answer.
const Log no_answer = {"LastError=2", "SpoolOut.exe is running or not found,etc."};

// The job's files, the stand-in's and Sys.log removed.
inline void clear()
{
    for (const char *name : job)
        remove_quelvane_file(name);
    for (const char *name : standin)
        remove_quelvane_file(name);
    remove_quelvane_file("Sys.log");
}

inline void expect_job_cleared()
{
    for (const char *name : job)
        EXPECT_FALSE(quelvane_file_exists(name)) << name;
}

// Sys.log after a program was started and never answered, whatever error
// code the clean-up left.
inline void expect_started_without_answer()
{
    Log log = sys_log_messages();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], " call spoolout.exe");
    EXPECT_EQ(log[1].substr(0, 10), "LastError=");
    EXPECT_EQ(log[2], no_answer[1]);
}

}  // namespace job_files
