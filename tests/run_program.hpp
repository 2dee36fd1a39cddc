// Runs a program as a user would from a console, capturing what it prints.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct program_run {
    int exit_status = -1;
    std::string out;
    std::string err;
    unsigned long process_id = 0; // the program's, which has ended by then
};

// `input` is a file the program reads as standard input ("" for none). With
// `memory_limit_kb`, the program's address space is limited to that much, so
// that needing more makes it fail (not on Windows, where it is ignored).
// Outside Windows no file it writes may grow past 256 MiB, and on Linux it
// runs in a mount namespace of its own where every file system but the
// running test's folder (test_folder()) is read-only, /dev included.
program_run run_program(const std::string& program, const std::vector<std::string>& arguments,
                        const std::string& input = "", long memory_limit_kb = 0);

#ifndef _WIN32
// Starts a program as run_program does, without waiting for it: standard
// output and error on `output` (a terminal, say), standard input this
// process's. Its process id, or -1.
long start_program(const std::string& program, const std::vector<std::string>& arguments,
                   int output);
#endif

// The folder of the test now running, in the temporary folder; empty
// outside a test.
std::filesystem::path test_folder();

// Whether runs are in a mount namespace of their own, as said above.
bool runs_are_shut_in();

// This process's id, for names that runs side by side must not share.
unsigned long process_id();

// A test that needs what Windows lacks (a symbolic link without privileges,
// /dev/full, a named pipe, a pseudo-terminal, an address-space limit) says so.
#ifdef _WIN32
#define SKIP_ON_WINDOWS(why) GTEST_SKIP() << "not on Windows: " << why
#else
#define SKIP_ON_WINDOWS(why) (void)0
#endif
