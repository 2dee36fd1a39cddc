// The command line: reads the arguments, plans the run and converts each map,
// with the banner, the echo lines and the usage text.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace facefold {

// The console the program runs in, as it is when the program ends.
struct console_window {
    // It closes when the program ends (console_closes_at_exit): the last
    // lines must stay readable until the user has read them.
    bool closes_at_exit = false;
    std::FILE* keyboard = stdin; // where Enter is typed
    std::FILE* screen = stdout;  // where the prompt to press it shows
};

// Runs the program on its arguments (the program name left out, paths in
// UTF-8) and returns its exit status.
int run_command_line(const std::vector<std::string>& arguments, const console_window& window);

} // namespace facefold
