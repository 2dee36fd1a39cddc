// The platform's answers that differ in a line or two; the rest are in
// platform_posix.cpp and platform_windows.cpp.
#include "platform/platform.hpp"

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

destination_stream find_destination_stream(const char* path, const standard_streams& streams) {
    destination_stream stream;
    stream.descriptor = descriptor_named(path);
    if (stream.descriptor >= 0) {
        stream.closed_at_start = stream.descriptor <= 2 && streams.closed[stream.descriptor];
        return stream;
    }
    // Whatever name reaches the file that standard output or standard
    // error writes, the map goes there as the shell's redirection asked.
    file_id named;
    if (!identify_file(path, named)) {
        return stream;
    }
    for (const int standard : {1, 2}) {
        file_id open_file;
        if (!streams.closed[standard] && identify_descriptor(standard, open_file) &&
            open_file == named) {
            stream.descriptor = standard;
            return stream;
        }
    }
    // Writing there would replace what the shell appends to, or what it
    // opened for the program: a guess either way.
    stream.may_be_standard_output = !streams.closed[1] && is_unidentifiable_file(1);
    return stream;
}

} // namespace facefold
