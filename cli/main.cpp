// facefold: converts a Worldcraft 3.3 map (mapversion 220) into the standard
// map format.
#include "convert/convert_map.hpp"
#include "convert/platform.hpp"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// __DATE__ is "Mmm dd yyyy" with a blank before a one-digit day, which is
// the banner's form; GCC takes it from SOURCE_DATE_EPOCH when that is set.
constexpr const char* build_date = __DATE__;

void print_banner(std::FILE* out) {
    std::fprintf(out, "\nfacefold v0.1 (%s)\n", build_date);
    std::fputs("Copyright (c) 2026 the facefold authors\n\n", out);
}

void print_usage(std::FILE* out) {
    std::fputs("  Usage: facefold wc33-map standard-map\n\n"
               "                     wc33-map: mapfile created by worldcraft 3.3\n"
               "                     standard-map: destination mapfile\n\n"
               "  Options, before the paths:\n"
               "    --keep-alignment  fit rotation, scales and shifts so that textures look\n"
               "                      as they did with their texture axes\n",
               out);
}

constexpr int exit_converted = 0;
constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

int run(int argc, char** argv) {
    facefold::ensure_standard_streams();
    facefold::ignore_broken_pipes();

    facefold::convert_options options;
    int first_path = 1;
    bool wrong_usage = false;
    for (; first_path < argc && argv[first_path][0] == '-' && argv[first_path][1] != '\0';
         ++first_path) {
        if (std::strcmp(argv[first_path], "--keep-alignment") == 0) {
            options.keep_alignment = true;
        } else {
            wrong_usage = true;
        }
    }
    wrong_usage = wrong_usage || argc - first_path != 2;
    // Messages written into the destination would end up in the map.
    if (!wrong_usage && facefold::names_same_file(stdout, argv[first_path + 1])) {
        options.messages = stderr;
    }
    std::FILE* const out = options.messages;
    // On a console every message, the ticks too, must show as it is printed.
    if (facefold::prepare_console(out)) {
        std::setvbuf(out, nullptr, _IONBF, 0);
    }
    print_banner(out);
    if (wrong_usage) {
        print_usage(out);
        return exit_usage;
    }
    const char* source = argv[first_path];
    const char* destination = argv[first_path + 1];
    std::fprintf(out, "     source map: %s\n", source);
    std::fprintf(out, "destination map: %s\n", destination);
    std::fputs("conversion type: wc33 -> stdmap\n\n", out);
    return facefold::convert_map(source, destination, options) ? exit_converted : exit_failed;
}

} // namespace

#ifdef _WIN32
// The wide entry point receives paths in any script, which main's ANSI code
// page would mangle.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.push_back(facefold::utf8_from_wide(argv[i]));
    }
    std::vector<char*> pointers;
    for (std::string& a : arguments) {
        pointers.push_back(&a[0]);
    }
    pointers.push_back(nullptr);
    return run(argc, pointers.data());
}
#else
int main(int argc, char** argv) {
    return run(argc, argv);
}
#endif
