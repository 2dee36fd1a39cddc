// Converts one map through convert_bytes alone, as a web page will: the
// library built for WebAssembly and run under node, held against the native
// program's bytes. The source is read from a path (node's own file system)
// or from standard input, the bytes go to a path or to standard output.
//
//   convert_bytes_main [--keep-alignment] [--to-valve] [SOURCE|-] [DESTINATION|-]
//
// Exit status: 0 converted, 1 not converted (the outcome on standard
// error), 2 wrong usage.
#include <facefold/facefold.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct arguments {
    facefold::conversion_options options;
    std::string source = "-";
    std::string destination = "-";
};

bool parse(int argc, char** argv, arguments& parsed) {
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--keep-alignment") {
            parsed.options.keep_alignment = true;
        } else if (argument == "--to-valve") {
            parsed.options.direction = facefold::conversion_direction::to_valve;
        } else if (argument.size() > 1 && argument[0] == '-') {
            return false;
        } else {
            paths.push_back(argument);
        }
    }
    if (paths.size() > 2) {
        return false;
    }
    if (!paths.empty()) {
        parsed.source = paths[0];
    }
    if (paths.size() == 2) {
        parsed.destination = paths[1];
    }
    return true;
}

std::FILE* open_stream(const std::string& path, std::FILE* standard, const char* mode) {
    return path == "-" ? standard : std::fopen(path.c_str(), mode);
}

} // namespace

int main(int argc, char** argv) {
    arguments parsed;
    if (!parse(argc, argv, parsed)) {
        std::fputs("usage: convert_bytes_main [--keep-alignment] [--to-valve] "
                   "[SOURCE|-] [DESTINATION|-]\n",
                   stderr);
        return 2;
    }
    std::FILE* in = open_stream(parsed.source, stdin, "rb");
    if (in == nullptr) {
        std::fprintf(stderr, "%s: %s\n", parsed.source.c_str(), std::strerror(errno));
        return 1;
    }
    std::FILE* out = open_stream(parsed.destination, stdout, "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "%s: %s\n", parsed.destination.c_str(), std::strerror(errno));
        return 1;
    }
    const facefold::byte_reader read = [in](char* buffer, std::size_t capacity) {
        const std::size_t got = std::fread(buffer, 1, capacity, in);
        return got == 0 && std::ferror(in) ? std::ptrdiff_t{-1} : static_cast<std::ptrdiff_t>(got);
    };
    const facefold::byte_writer write = [out](const char* data, std::size_t size) {
        return std::fwrite(data, 1, size, out) == size;
    };
    const facefold::conversion_result result = facefold::convert_bytes(read, write, parsed.options);
    const bool flushed = (out == stdout ? std::fflush(out) : std::fclose(out)) == 0;
    if (!result.converted()) {
        std::fprintf(stderr, "not converted: outcome %d %s\n", static_cast<int>(result.status),
                     result.reason.c_str());
        return 1;
    }
    if (!flushed) {
        std::fprintf(stderr, "%s: %s\n", parsed.destination.c_str(), std::strerror(errno));
        return 1;
    }
    return 0;
}
