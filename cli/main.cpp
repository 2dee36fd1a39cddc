// facefold: converts a Worldcraft 3.3 map (mapversion 220) into the standard
// map format.
#include "convert/convert_map.hpp"
#include "convert/platform.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifndef FACEFOLD_VERSION
#define FACEFOLD_VERSION "0.1"
#endif

namespace {

// __DATE__ is "Mmm dd yyyy" with a blank before a one-digit day, which is
// the banner's form; GCC takes it from SOURCE_DATE_EPOCH when that is set.
constexpr const char* build_date = __DATE__;
constexpr const char* credit = "Copyright (c) 2026 the facefold authors\n";

void print_banner(std::FILE* out) {
    std::fprintf(out, "\nfacefold v%s (%s)\n", FACEFOLD_VERSION, build_date);
    std::fprintf(out, "%s\n", credit);
}

void print_usage(std::FILE* out) {
    std::fputs("  Usage: facefold wc33-map standard-map\n\n"
               "                     wc33-map: mapfile created by worldcraft 3.3\n"
               "                     standard-map: destination mapfile\n\n"
               "         facefold wc33-map... folder\n\n"
               "                     converts each map into the folder, under its own name\n\n"
               "  Options, anywhere on the line (after -- every argument is a path):\n"
               "    --keep-alignment  fit rotation, scales and shifts so that textures look\n"
               "                      as they did with their texture axes\n"
               "    -q, --quiet       print nothing but errors, warnings and notes\n"
               "                      (on standard error)\n"
               "    -h, --help        print this text\n"
               "    --version         print the version\n",
               out);
}

constexpr int exit_converted = 0;
constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

struct command_line {
    bool keep_alignment = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
    bool unknown_option = false;
    std::vector<std::string> paths;
};

command_line parse(int argc, char** argv) {
    command_line c;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (options_ended || a == "-" || a.empty() || a[0] != '-') {
            c.paths.push_back(a);
        } else if (a == "--") {
            options_ended = true;
        } else if (a == "--keep-alignment") {
            c.keep_alignment = true;
        } else if (a == "-q" || a == "--quiet") {
            c.quiet = true;
        } else if (a == "-h" || a == "--help") {
            c.help = true;
        } else if (a == "--version") {
            c.version = true;
        } else {
            c.unknown_option = true; // never taken for a path: no file gets an option's name
        }
    }
    return c;
}

// The source's own file name in `folder`.
std::string destination_in(const std::string& folder, const std::string& source) {
    std::size_t name = source.size();
    while (name > 0 && !facefold::is_path_separator(source[name - 1])) {
        --name;
    }
    std::string path = folder;
    if (!path.empty() && !facefold::is_path_separator(path.back())) {
#ifdef _WIN32
        path += '\\';
#else
        path += '/';
#endif
    }
    return path + source.substr(name);
}

int answer(const command_line& c) {
    // On a console every message, the ticks too, must show as it is printed.
    facefold::prepare_console(stdout);
    if (c.help) {
        print_banner(stdout);
        print_usage(stdout);
    } else {
        std::printf("facefold %s\n%s", FACEFOLD_VERSION, credit);
    }
    return std::fflush(stdout) == 0 ? exit_converted : exit_failed;
}

struct job {
    std::string source;
    std::string destination;
};

// Two paths are a map and its destination, or a map and a folder; more are
// maps and a folder.
std::vector<job> jobs_of(const std::vector<std::string>& paths, bool into_folder) {
    std::vector<job> jobs;
    for (std::size_t i = 0; i + 1 < paths.size(); ++i) {
        jobs.push_back(
            {paths[i], into_folder ? destination_in(paths.back(), paths[i]) : paths.back()});
    }
    return jobs;
}

// Where the messages go: never into a destination, where they would end
// up in the map.
void choose_streams(const std::vector<job>& jobs, bool quiet, facefold::convert_options& options) {
    std::FILE* messages = stdout;
    for (const job& j : jobs) {
        if (facefold::names_same_file(stdout, j.destination.c_str())) {
            messages = stderr;
        }
    }
    options.messages = quiet ? nullptr : messages;
    options.errors = quiet ? stderr : messages;
}

bool contains(const std::vector<facefold::file_id>& ids, const facefold::file_id& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Why the run's plan forbids a job; null when it may run. `sources` are the
// run's sources, known before any map was written, `written` the
// destinations written so far.
const char* plan_refusal(const job& j, const std::vector<facefold::file_id>& sources,
                         const std::vector<facefold::file_id>& written) {
    facefold::file_id destination;
    if (!facefold::identify_file(j.destination.c_str(), destination)) {
        return nullptr; // a new file is no source and was not written
    }
    facefold::file_id own;
    const bool own_source = facefold::identify_file(j.source.c_str(), own) && own == destination;
    // Its own source is refused by the conversion, in its own words.
    if (!own_source && contains(sources, destination)) {
        return "* ERROR: Destination is a source of this run.\n";
    }
    if (contains(written, destination)) {
        // Two maps of one name: the later would replace the earlier.
        return "* ERROR: Destination already written by an earlier source.\n";
    }
    return nullptr;
}

// Runs the jobs in turn; the number that failed.
std::size_t run_jobs(const std::vector<job>& jobs, const facefold::convert_options& options) {
    // Every source is known before any map is written, so that no job
    // replaces a map that a later job has yet to read.
    std::vector<facefold::file_id> sources;
    for (const job& j : jobs) {
        facefold::file_id id;
        if (facefold::identify_file(j.source.c_str(), id)) {
            sources.push_back(id);
        }
    }
    std::size_t failed = 0;
    std::vector<facefold::file_id> written;
    for (const job& j : jobs) {
        if (options.messages != nullptr) {
            std::fprintf(options.messages, "     source map: %s\n", j.source.c_str());
            std::fprintf(options.messages, "destination map: %s\n", j.destination.c_str());
            std::fputs("conversion type: wc33 -> stdmap\n\n", options.messages);
        }
        if (const char* refusal = plan_refusal(j, sources, written)) {
            std::fputs(refusal, options.errors);
            ++failed;
            continue;
        }
        facefold::file_id id;
        if (!facefold::convert_map(j.source.c_str(), j.destination.c_str(), options)) {
            ++failed;
        } else if (facefold::identify_file(j.destination.c_str(), id)) {
            written.push_back(id);
        }
    }
    return failed;
}

int run(int argc, char** argv) {
    facefold::ensure_standard_streams();
    facefold::ignore_broken_pipes();

    const command_line c = parse(argc, argv);
    if (!c.unknown_option && (c.help || c.version)) {
        return answer(c);
    }
    const bool into_folder = c.paths.size() >= 2 && facefold::is_folder(c.paths.back().c_str());
    const bool wrong_usage =
        c.unknown_option || c.paths.size() < 2 || (c.paths.size() > 2 && !into_folder);
    const std::vector<job> jobs = wrong_usage ? std::vector<job>() : jobs_of(c.paths, into_folder);

    facefold::convert_options options;
    options.keep_alignment = c.keep_alignment;
    choose_streams(jobs, c.quiet, options);
    std::FILE* const shown = c.quiet ? stderr : options.messages;
    if (facefold::prepare_console(shown)) {
        std::setvbuf(shown, nullptr, _IONBF, 0);
    }
    if (wrong_usage) {
        print_banner(shown);
        print_usage(shown);
        return exit_usage;
    }
    if (options.messages != nullptr) {
        print_banner(options.messages);
    }
    const std::size_t failed = run_jobs(jobs, options);
    if (jobs.size() > 1 && options.messages != nullptr) {
        const std::string summary = std::to_string(jobs.size() - failed) + " maps converted, " +
                                    std::to_string(failed) + " failed\n";
        std::fputs(summary.c_str(), options.messages);
    }
    return failed == 0 ? exit_converted : exit_failed;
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
