// What a program the tests run may write: its test's folder, devices and
// the streams it was given, and no file past the size limit.
#include "scratch_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

using Sandbox = scratch_folder_test;

#ifndef _WIN32

// Each line of the script prints a name and whether the shell may write
// there, as access(2) tells it: asking writes nothing, whether the sandbox
// holds or not.
TEST_F(Sandbox, OnlyTheTestsFolderIsWritable) {
    if (!runs_are_shut_in()) {
        GTEST_SKIP() << "no private mount namespace can be made here";
    }
    fs::create_directories(path("sub"));
    const program_run run = run_program(
        "/bin/sh", {"-c",
                    "for p in / /dev /dev/shm \"$(dirname \"$1\")\" /proc/self \"$1\" "
                    "\"$1/sub\"; do [ -w \"$p\" ] && echo \"$p writable\" || echo \"$p not\"; "
                    "done; echo to-null > /dev/null && echo to-stdout >> /dev/stdout && "
                    "cd \"$1\" && echo inside > inside.txt && echo > /dev/stderr",
                    "sh", dir.string()});
    const std::string folder = dir.string();
    const std::string parent = dir.parent_path().string();
    EXPECT_EQ(run.out, "/ not\n/dev not\n/dev/shm not\n" + parent + " not\n" + "/proc/self not\n" +
                           folder + " writable\n" + folder + "/sub writable\nto-stdout\n");
    EXPECT_EQ(run.err, "\n");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(read_file(path("inside.txt")), "inside\n");
}

// A file may not grow past 256 MiB: one byte beyond is refused, and the
// file never takes the disk space.
TEST_F(Sandbox, NoFileGrowsPastTheLimit) {
    const program_run run = run_program(
        "/bin/sh", {"-c",
                    "cd \"$1\" && trap '' XFSZ && "
                    "dd if=/dev/zero of=at.bin bs=1 count=1 seek=268435455 2>/dev/null && "
                    "echo at the limit; "
                    "dd if=/dev/zero of=past.bin bs=1 count=1 seek=268435456 2>/dev/null || "
                    "echo past it refused",
                    "sh", dir.string()});
    EXPECT_EQ(run.out, "at the limit\npast it refused\n") << run.err;
    EXPECT_EQ(fs::file_size(path("at.bin")), 268435456u);
    EXPECT_LE(fs::file_size(path("past.bin")), 268435456u);
}

#endif

} // namespace
