// The platform's answers that differ in a line or two; the rest are in
// platform_posix.cpp and platform_windows.cpp.
#include "convert/platform.hpp"

namespace facefold {

bool is_path_separator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\' || c == ':';
#else
    return c == '/';
#endif
}

std::pair<std::string, std::string> split_folder(const std::string& path) {
    std::size_t name = path.size();
    while (name > 0 && !is_path_separator(path[name - 1])) {
        --name;
    }
    return {path.substr(0, name), path.substr(name)};
}

} // namespace facefold
