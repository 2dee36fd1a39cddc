// facefold: converts a Worldcraft 3.3 map (mapversion 220) into the standard
// map format.
#include "cli/command_line.hpp"
#include "platform/platform.hpp"

#include <string>
#include <vector>

namespace {

facefold::console_window this_console() {
    facefold::console_window window;
    window.closes_at_exit = facefold::console_closes_at_exit();
    return window;
}

} // namespace

#ifdef _WIN32
// The wide entry point receives paths in any script, which main's ANSI code
// page would mangle.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.push_back(facefold::utf8_from_wide(argv[i]));
    }
    return facefold::run_command_line(arguments, this_console());
}
#else
int main(int argc, char** argv) {
    return facefold::run_command_line(std::vector<std::string>(argv + 1, argv + argc),
                                      this_console());
}
#endif
