// Runs a program as a user would from a console, capturing what it prints.
#pragma once

#include <string>
#include <vector>

struct program_run {
    int exit_status = -1;
    std::string out;
    std::string err;
};

// `input` is a file the program reads as standard input ("" for none). With
// `memory_limit_kb`, the program's address space is limited to that much, so
// that needing more makes it fail.
program_run run_program(const std::string& program, const std::vector<std::string>& arguments,
                        const std::string& input = "", long memory_limit_kb = 0);
