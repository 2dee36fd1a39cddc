#include "cli/command_line.hpp"

#include "cli/console_report.hpp"
#include "cli/shown_path.hpp"
#include "facefold/facefold.hpp"
#include "platform/platform.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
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
               "         facefold wc33-map...\n\n"
               "                     converts each map into the folder \"standard\" beside it\n"
               "                     (made when missing), under its own name: given one map,\n"
               "                     maps dropped onto the program, or only worldcraft 3.3\n"
               "                     maps, as *.map gives in a folder of them\n\n"
               "  Options, anywhere on the line (after -- every argument is a path):\n"
               "    --to-valve        convert standard maps into the worldcraft 3.3 form\n"
               "                      instead (into the folder \"valve\" beside them when\n"
               "                      no destination is given)\n"
               "    --keep-alignment  fit rotation, scales and shifts so that textures look\n"
               "                      as they did with their texture axes\n"
               "    --all-warnings    print every warning, not only the first ten\n"
               "    -q, --quiet       print nothing but errors, warnings and notes\n"
               "                      (on standard error)\n"
               "    -h, --help        print this text\n"
               "    --version         print the version\n",
               out);
}

constexpr int exit_converted = 0;
constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

// What a path is for. A path the user typed can be either until the plan
// settles it; a file that a wildcard matched, and every path of a drop, is
// a source from the start.
enum class path_role { source, destination, either };

// A path as the command line gave it, or one of the files its wildcards
// matched.
struct path_argument {
    std::string path;
    path_role role = path_role::either;
    bool unmatched = false; // a pattern that matched no file
};

struct command_line {
    facefold::conversion_direction direction = facefold::conversion_direction::to_standard;
    bool keep_alignment = false;
    bool all_warnings = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
    std::string unknown_option; // the first one, "" when there is none
    std::vector<path_argument> paths;
};

// `dropped`: the maps were dropped onto the program, which names no
// destination.
command_line parse(const std::vector<std::string>& arguments, bool dropped) {
    command_line c;
    bool options_ended = false;
    for (const std::string& a : arguments) {
        if (options_ended || a == "-" || a.empty() || a[0] != '-') {
            const facefold::expanded_argument expanded = facefold::expand_wildcards(a);
            const path_role role =
                dropped || expanded.pattern ? path_role::source : path_role::either;
            if (expanded.files.empty()) {
                c.paths.push_back({a, role, true});
            }
            for (const std::string& f : expanded.files) {
                c.paths.push_back({f, role, false});
            }
        } else if (a == "--") {
            options_ended = true;
        } else if (a == "--to-valve") {
            c.direction = facefold::conversion_direction::to_valve;
        } else if (a == "--keep-alignment") {
            c.keep_alignment = true;
        } else if (a == "--all-warnings") {
            c.all_warnings = true;
        } else if (a == "-q" || a == "--quiet") {
            c.quiet = true;
        } else if (a == "-h" || a == "--help") {
            c.help = true;
        } else if (a == "--version") {
            c.version = true;
        } else if (c.unknown_option.empty()) {
            c.unknown_option = a; // never taken for a path: no file gets an option's name
        }
    }
    return c;
}

#ifdef _WIN32
constexpr char separator = '\\';
#else
constexpr char separator = '/';
#endif

// The source's own file name in `folder`.
std::string destination_in(const std::string& folder, const std::string& source) {
    std::string path = folder;
    if (!path.empty() && !facefold::is_path_separator(path.back())) {
        path += separator;
    }
    return path + facefold::split_folder(source).second;
}

int answer(const command_line& c) {
    // On a console every message, the ticks too, must show as it is printed.
    facefold::prepare_console(stdout);
    if (c.help) {
        print_banner(stdout);
        print_usage(stdout);
    } else {
        std::printf("facefold %s\n%sLicense: MIT\n", FACEFOLD_VERSION, credit);
    }
    return std::fflush(stdout) == 0 ? exit_converted : exit_failed;
}

struct job {
    std::string source;
    std::string destination;
    bool unmatched = false;     // the source is a pattern that matched no file
    std::string folder_to_make; // made for the destination first, "" for none
};

// A map of the form the run converts from: the form that the conversion
// never replaces. A descriptor's name (/dev/stdin) is a stream the shell
// opened, whatever file it reads: typed last, it is the destination, never a
// map beside others.
bool is_source_form_map(const path_argument& p, facefold::conversion_direction direction) {
    if (p.unmatched || facefold::descriptor_named(p.path.c_str()) >= 0) {
        return false;
    }
    return facefold::names_source_map(p.path, direction);
}

// The last path names the file of an earlier one, under any spelling.
bool last_repeats_a_path(const std::vector<path_argument>& paths) {
    facefold::file_id last;
    if (!facefold::identify_file(paths.back().path.c_str(), last)) {
        return false;
    }
    return std::any_of(paths.begin(), paths.end() - 1, [&last](const path_argument& p) {
        facefold::file_id id;
        return facefold::identify_file(p.path.c_str(), id) && id == last;
    });
}

// Of two or more paths the last is the destination when the user typed it;
// every other path is a source. Paths that are all maps of the form the run
// converts from (`*.map` in a folder of maps) name no destination: such a
// map is never replaced. A map given again as the last path is still taken
// for the destination, which the conversion refuses as the source itself.
void settle_roles(std::vector<path_argument>& paths, facefold::conversion_direction direction) {
    // The last path is read first: it is the one that usually tells.
    const auto source_form = [direction](const path_argument& p) {
        return is_source_form_map(p, direction);
    };
    const bool last_is_destination =
        paths.size() >= 2 && paths.back().role == path_role::either &&
        (!std::all_of(paths.rbegin(), paths.rend(), source_form) || last_repeats_a_path(paths));
    for (path_argument& p : paths) {
        if (p.role == path_role::either) {
            p.role = path_role::source;
        }
    }
    if (last_is_destination) {
        paths.back().role = path_role::destination;
    }
}

const path_argument* destination_of(const std::vector<path_argument>& paths) {
    const auto d = std::find_if(paths.begin(), paths.end(), [](const path_argument& p) {
        return p.role == path_role::destination;
    });
    return d == paths.end() ? nullptr : &*d;
}

std::size_t count_sources(const std::vector<path_argument>& paths) {
    return static_cast<std::size_t>(
        std::count_if(paths.begin(), paths.end(),
                      [](const path_argument& p) { return p.role == path_role::source; }));
}

// The folder beside a source that its map goes into without a destination.
const char* beside_folder(facefold::conversion_direction direction) {
    return direction == facefold::conversion_direction::to_valve ? "valve" : "standard";
}

// Each source goes into the destination, a file or a folder; without one,
// into the folder beside the source.
std::vector<job> jobs_of(const std::vector<path_argument>& paths, bool into_folder,
                         facefold::conversion_direction direction) {
    const path_argument* const destination = destination_of(paths);
    std::vector<job> jobs;
    for (const path_argument& p : paths) {
        if (p.role != path_role::source) {
            continue;
        }
        if (destination == nullptr) {
            const std::string folder =
                facefold::split_folder(p.path).first + beside_folder(direction);
            jobs.push_back({p.path, destination_in(folder, p.path), p.unmatched, folder});
        } else {
            jobs.push_back(
                {p.path,
                 into_folder ? destination_in(destination->path, p.path) : destination->path,
                 p.unmatched, ""});
        }
    }
    return jobs;
}

// True when a map written to `stream` goes where the standard stream
// `standard` (1 or 2) writes: through its number, or through another
// descriptor of the same file.
bool writes_into(const facefold::destination_stream& stream, int standard,
                 const facefold::convert_options& options) {
    if (stream.descriptor == standard) {
        return true;
    }
    if (options.streams.closed[standard]) {
        return false; // the null device stands in for it
    }
    facefold::file_id written;
    facefold::file_id open_file;
    return stream.descriptor >= 0 && facefold::identify_descriptor(stream.descriptor, written) &&
           facefold::identify_descriptor(standard, open_file) && written == open_file;
}

// Where the messages go: never into a destination, where they would end
// up in the map. On a console they mix into no file and show as before.
void choose_streams(const std::vector<job>& jobs, bool quiet, facefold::convert_options& options) {
    bool into_output = false;
    bool into_error = false;
    for (const job& j : jobs) {
        const facefold::destination_stream stream =
            facefold::find_destination_stream(j.destination.c_str(), options.streams);
        into_output = into_output || writes_into(stream, 1, options);
        into_error = into_error || writes_into(stream, 2, options);
    }
    into_output = into_output && !facefold::prepare_console(stdout);
    into_error = into_error && !facefold::prepare_console(stderr);
    std::FILE* const messages = !into_output ? stdout : !into_error ? stderr : nullptr;
    std::FILE* const notes = !into_error ? stderr : !into_output ? stdout : nullptr;
    options.messages = quiet ? nullptr : messages;
    options.errors = quiet ? notes : messages;
    options.notes = notes;
}

bool contains(const std::vector<facefold::file_id>& ids, const facefold::file_id& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Why the run's plan forbids a job, and the file it concerns; no message
// when the job may run. `sources` are the run's sources, known before any
// map was written, `written` the destinations written so far.
struct refusal {
    const char* message = nullptr;
    const std::string* path = nullptr;
};
refusal plan_refusal(const job& j, const std::vector<facefold::file_id>& sources,
                     const std::vector<facefold::file_id>& written) {
    facefold::file_id destination;
    if (!facefold::identify_file(j.destination.c_str(), destination)) {
        return {}; // a new file is no source and was not written
    }
    facefold::file_id own;
    const bool own_source = facefold::identify_file(j.source.c_str(), own) && own == destination;
    // Its own source is refused by the conversion, in its own words.
    if (!own_source && contains(sources, destination)) {
        return {"* ERROR: Destination is a source of this run.\n", &j.destination};
    }
    if (contains(written, destination)) {
        // Two maps of one name: the later would replace the earlier. The
        // source names the map that was not converted.
        return {"* ERROR: Destination already written by an earlier source.\n", &j.source};
    }
    return {};
}

// Makes what the job needs before its map is written: the folder of the
// one-path form, for a source that is a file (a missing source or a folder
// is reported by the conversion, and nothing is made for it).
bool prepare_job(const job& j, const facefold::convert_options& options) {
    if (j.unmatched) {
        // As for a missing file: there is no such map.
        const std::string reason = facefold::error_text({ENOENT, false});
        facefold::report_error(options.errors, options.notes,
                               "* ERROR: Unable to open source file\n", j.source.c_str(),
                               reason.c_str());
        return false;
    }
    facefold::file_id id;
    if (j.folder_to_make.empty() || !facefold::identify_file(j.source.c_str(), id) ||
        facefold::is_folder(j.source.c_str())) {
        return true;
    }
    if (!facefold::make_folder(j.folder_to_make.c_str())) {
        const std::string reason = facefold::error_text(facefold::system_call_error());
        facefold::report_error(options.errors, options.notes,
                               "* ERROR: Unable to open destination file.\n",
                               j.folder_to_make.c_str(), reason.c_str());
        return false;
    }
    return true;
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
            std::fprintf(options.messages, "     source map: %s\n",
                         facefold::shown_path(j.source).c_str());
            std::fprintf(options.messages, "destination map: %s\n",
                         facefold::shown_path(j.destination).c_str());
            std::fputs(options.direction == facefold::conversion_direction::to_valve
                           ? "conversion type: stdmap -> wc33\n\n"
                           : "conversion type: wc33 -> stdmap\n\n",
                       options.messages);
        }
        const refusal r = plan_refusal(j, sources, written);
        if (r.message != nullptr) {
            facefold::report_error(options.errors, options.notes, r.message, r.path->c_str());
            ++failed;
            continue;
        }
        facefold::file_id id;
        if (!prepare_job(j, options) ||
            !facefold::convert_and_report(j.source.c_str(), j.destination.c_str(), options)) {
            ++failed;
        } else if (facefold::identify_file(j.destination.c_str(), id)) {
            written.push_back(id);
        }
    }
    return failed;
}

// What is wrong with the words of the command line, "" when nothing is:
// told before any file is looked at.
std::string word_fault(const command_line& c) {
    if (!c.unknown_option.empty()) {
        return "unrecognized option '" + facefold::shown_path(c.unknown_option) + "'";
    }
    if (c.paths.empty()) {
        return "no map given";
    }
    // As an unset variable in a script gives it: it names no file.
    if (std::any_of(c.paths.begin(), c.paths.end(),
                    [](const path_argument& p) { return p.path.empty(); })) {
        return "empty path";
    }
    return std::string();
}

// What else is wrong with the command line once the paths' roles are
// settled, "" when nothing is.
std::string usage_fault(const command_line& c, bool into_folder) {
    const path_argument* const destination = destination_of(c.paths);
    if (destination != nullptr && count_sources(c.paths) > 1 && !into_folder) {
        return "'" + facefold::shown_path(destination->path) +
               "' is not a folder: the last of three or more paths must be one";
    }
    // A stream the shell opened (/dev/stdin) lies in no folder of the
    // user's: the folder beside it would be made under /dev.
    if (destination == nullptr) {
        for (const path_argument& p : c.paths) {
            if (facefold::descriptor_named(p.path.c_str()) >= 0) {
                return "'" + facefold::shown_path(p.path) +
                       "' is a stream, with no folder beside it: name the destination";
            }
        }
    }
    return std::string();
}

// The summary of a run of several maps: with the messages, or, when they
// are not shown, with the notes if a map failed.
void print_summary(std::size_t jobs, std::size_t failed, const facefold::convert_options& options) {
    std::FILE* const to = options.messages != nullptr ? options.messages
                          : failed != 0               ? options.notes
                                                      : nullptr;
    if (jobs > 1 && to != nullptr) {
        const std::string summary = std::to_string(jobs - failed) + " maps converted, " +
                                    std::to_string(failed) + " failed\n";
        std::fputs(summary.c_str(), to);
    }
}

int run(const std::vector<std::string>& arguments, bool dropped) {
    const facefold::standard_streams streams = facefold::ensure_standard_streams();
    facefold::ignore_broken_pipes();

    command_line c = parse(arguments, dropped);
    if (c.unknown_option.empty() && (c.help || c.version)) {
        return answer(c);
    }
    std::string fault = word_fault(c);
    bool into_folder = false;
    if (fault.empty()) {
        settle_roles(c.paths, c.direction);
        const path_argument* const destination = destination_of(c.paths);
        into_folder = destination != nullptr && facefold::is_folder(destination->path.c_str());
        fault = usage_fault(c, into_folder);
    }
    const std::vector<job> jobs =
        fault.empty() ? jobs_of(c.paths, into_folder, c.direction) : std::vector<job>();

    facefold::convert_options options;
    options.direction = c.direction;
    options.keep_alignment = c.keep_alignment;
    options.all_warnings = c.all_warnings;
    options.streams = streams;
    choose_streams(jobs, c.quiet, options);
    std::FILE* const shown = c.quiet ? options.notes : options.messages;
    if (shown != nullptr && facefold::prepare_console(shown)) {
        std::setvbuf(shown, nullptr, _IONBF, 0);
    }
    if (!fault.empty()) {
        std::fprintf(stderr, "facefold: %s\n", fault.c_str());
        std::fflush(stderr);
        print_banner(shown);
        print_usage(shown);
        return exit_usage;
    }
    if (options.messages != nullptr) {
        print_banner(options.messages);
    }
    const std::size_t failed = run_jobs(jobs, options);
    print_summary(jobs.size(), failed, options);
    return failed == 0 ? exit_converted : exit_failed;
}

// Keeps a console that closes with the program open until its last lines
// have been read.
void wait_for_enter(const facefold::console_window& window) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::fputs("Press Enter to close this window.\n", window.screen);
    std::fflush(window.screen);
    for (int c = std::fgetc(window.keyboard); c != EOF && c != '\n';) {
        c = std::fgetc(window.keyboard);
    }
}

} // namespace

int facefold::run_command_line(const std::vector<std::string>& arguments,
                               const console_window& window) {
    // A console that closes with the program was made for a drop or a
    // double click, where the paths are the maps dropped.
    const int status = run(arguments, window.closes_at_exit);
    if (window.closes_at_exit) {
        wait_for_enter(window);
    }
    return status;
}
