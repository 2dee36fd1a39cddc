// Shell scripts that run the program as a user types them in a terminal.
#pragma once

#include "run_program.hpp"

#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32

// Runs `script` with /bin/sh in `folder`, FACEFOLD naming the program; the
// script's own arguments follow as $1, $2 and so on.
inline program_run run_script(const std::filesystem::path& folder, const std::string& script,
                              const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> all = {"-c", "cd \"$1\" && FACEFOLD=\"$2\" && shift 2 && " + script,
                                    "sh", folder.string(), FACEFOLD_EXE};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return run_program("/bin/sh", all);
}

#endif
