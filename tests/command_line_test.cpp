// The command line end to end: help and version, wrong usage, options
// anywhere and "--", a folder of maps at once, quiet mode.
#include "console_text.hpp"
#include "scratch_folder.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The tests start the program through run_program and judge it by its exit status, its two output
// streams and the files it leaves in the test's folder. The helpers below build the expected text:
// map_named and converted_named give a source and its result, echo and done what a run prints
// about one map, and without_banner cuts off the start. Since whole strings are compared, a change
// to a message or number format in the program has to be made in these helpers as well.
const std::string program = FACEFOLD_EXE;

// The bracketed axes end in 16 and -8. Conversion drops the axes and keeps these two as plain
// numbers, followed by the 0, 0.5 and 2 that close the line.
const std::string face = "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 1 0 0 16 ] [ 0 -1 0 -8 ] 0 0.5 2";
// By default the numbers have six decimals and a blank ends the line. With --keep-alignment the
// same face is expected as "W 16 -8 0 0.5 2 ", still with the blank.
const std::string written =
    "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 16.000000 -8.000000 0.000000 0.500000 2.000000 ";

std::string map_named(const std::string& name) {
    return "{\n\"name\" \"" + name + "\"\n" + face + "\n}";
}
// Valid only for the default conversion of map_named with the same name. Tests give each map a
// different name, so the content of a result tells which source it came from.
std::string converted_named(const std::string& name) {
    return "{\r\n\"name\" \"" + name + "\"\r\n" + written + "\r\n}\r\n";
}

// Ends in a blank line, so the next map's echo or the batch summary can be appended to it
// directly.
std::string done(const std::string& destination) {
    return "Converting...\n\ndone.\n\nmapfile written to " + destination + "\n\n";
}

#ifdef _WIN32
// A destination that the program joins from a folder and a map's name contains this character, so
// the expected path has to be built with it to compare equal.
const char separator = '\\';
#else
const char separator = '/';
#endif

// A path written with "/" in the platform's own form, as the program
// shows the paths it builds.
std::string native(std::string path) {
    // Where the separator is "/" itself this changes nothing.
    std::replace(path.begin(), path.end(), '/', separator);
    return path;
}

// A path's folder part, with its separator, and its file name.
std::pair<std::string, std::string> split(const std::string& path) {
    // With no separator in the path, find_last_of gives npos, and adding 1 wraps it to 0: the
    // folder is then empty and the name is the whole path. For "m/a.map" the name starts at 2,
    // which gives "m/" and "a.map".
    const std::size_t name = path.find_last_of("/" + std::string(1, separator)) + 1;
    return {path.substr(0, name), path.substr(name)};
}

// The listing helpers let a test compare the complete set of files after a run, so that a stray or
// half-written file fails it as surely as a missing one.
class CommandLine : public scratch_folder_test {
  protected:
    // Lists one level, folders included, and takes the test's own folder when `folder` is empty.
    // The names are UTF-8; u8string gives a std::string up to C++17 only.
    std::vector<std::string> names(const std::string& folder = "") const {
        std::vector<std::string> all;
        for (const auto& entry : fs::directory_iterator(folder.empty() ? dir : utf8_path(folder))) {
            all.push_back(entry.path().filename().u8string());
        }
        // Directory iteration has no fixed order. This sort goes by bytes, so "B.map" comes before
        // "a.map", unlike the order in which the program takes wildcard matches.
        std::sort(all.begin(), all.end());
        return all;
    }
    // Runs the program with the test's folder as working folder, for
    // relative names such as "-x.map".
    program_run shell_run(const std::vector<std::string>& arguments) const {
        // The working folder belongs to the whole process and a child inherits it. It is therefore
        // changed before the start and put back afterwards, so that later relative paths do not
        // depend on this call.
        const fs::path before = fs::current_path();
        fs::current_path(dir);
        const program_run run = run_program(program, arguments);
        fs::current_path(before);
        return run;
    }
    // Every file below `folder` of the test's folder, by its path from there
    // with "/" between names, in name order.
    std::vector<std::string> files_under(const std::string& folder) const {
        // Folders themselves are left out, so an empty one does not show here; names() does list
        // folders.
        std::vector<std::string> all;
        const fs::path from = dir / utf8_path(folder);
        for (const auto& entry : fs::recursive_directory_iterator(from)) {
            if (!entry.is_directory()) {
                // This works on the text of the paths alone, which is enough because the iterator
                // builds each entry's path on `from`.
                all.push_back(entry.path().lexically_relative(from).generic_u8string());
            }
        }
        std::sort(all.begin(), all.end());
        return all;
    }
    // Taken from the program's own --help, so the wrong-usage test checks that both print the same
    // text without a second copy of it here.
    std::string usage_text() const {
        const program_run help = run_program(program, {"--help"});
        return without_banner(help.out);
    }
};

// Help is expected to win wherever it stands, also beside paths and other options, with exit
// status 0 and nothing on standard error.
TEST_F(CommandLine, HelpAndVersionAreAnswersNotErrors) {
    write_file(path("in.map"), map_named("a"));
    // The third case names a map that exists and would be converted if --help were not there; the
    // listing further down shows that it was not.
    const std::vector<std::vector<std::string>> asks = {
        {"--help"}, {"-h"}, {path("in.map"), "--help"}, {"--keep-alignment", "-h", path("x.map")}};
    for (const auto& arguments : asks) {
        const program_run run = run_program(program, arguments);
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.err, "");
        const std::string usage = without_banner(run.out);
        // rfind with position 0 can match only at the very start, so this checks a prefix without
        // searching the rest of the text.
        EXPECT_EQ(usage.rfind("  Usage: facefold wc33-map standard-map\n\n"
                              "                     wc33-map: mapfile created by worldcraft 3.3\n"
                              "                     standard-map: destination mapfile\n",
                              0),
                  0u);
        // These are only searched for, so the wording and layout around them may change freely.
        for (const char* option : {"--keep-alignment", "-q, --quiet", "-h, --help", "--version",
                                   "facefold wc33-map... folder"}) {
            EXPECT_NE(usage.find(option), std::string::npos) << option;
        }
    }
    // The version text is compared whole because it comes without the banner that precedes the
    // help.
    const program_run version = run_program(program, {"--version"});
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_EQ(version.out, "facefold 0.1\nCopyright (c) 2026 the facefold authors\nLicense: MIT\n");
    EXPECT_EQ(names(), std::vector<std::string>{"in.map"}); // no file named like an option
#ifndef _WIN32
    // An answer that could not be written is no answer.
    for (const char* ask : {"--version", "--help"}) {
        // Writing to /dev/full fails for lack of space. Output may sit in a buffer until it is
        // flushed, so the program has to learn of the failure before it picks its exit status.
        // With -c the argument after the command becomes $0, so the program's path needs no
        // quoting inside the command.
        const program_run full =
            run_program("/bin/sh", {"-c", "\"$0\" " + std::string(ask) + " > /dev/full", program});
        EXPECT_EQ(full.exit_status, 1) << ask;
    }
#endif
}

TEST_F(CommandLine, WrongUsageSaysWhatIsWrongAndWritesNothing) {
    write_file(path("in.map"), map_named("a"));
    const std::string in = path("in.map");
    const std::string out = path("out.map");
    const std::string not_a_folder =
        "' is not a folder: the last of three or more paths must be one";
    struct wrong {
        std::vector<std::string> arguments;
        std::string reason;
    };
    const wrong cases[] = {
        {{}, "no map given"},
        {{"--keep", in, out}, "unrecognized option '--keep'"},
        {{"--keep-alignmnt", in, out}, "unrecognized option '--keep-alignmnt'"},
        {{in, out, "-x"}, "unrecognized option '-x'"}, // a path that starts with "-" before "--"
        {{"-qx", in, out, "-y"}, "unrecognized option '-qx'"}, // the first one
        {{"-\x1b[2J", in, out}, "unrecognized option '-\\x1b[2J'"},
        {{in, out, "--", "--quiet"}, "'--quiet" + not_a_folder}, // after "--" a third path
        {{in, out, path("b.map")}, "'" + path("b.map") + not_a_folder},
        // As an unset variable in a script gives them.
        {{"", out}, "empty path"},
        {{in, ""}, "empty path"},
        {{"--to-valve", in, "", dir.u8string()}, "empty path"},
    };
    for (const wrong& w : cases) {
        const program_run run = run_program(program, w.arguments);
        EXPECT_EQ(run.exit_status, 2) << w.reason;
        EXPECT_EQ(without_banner(run.out), usage_text()) << w.reason;
        EXPECT_EQ(run.err, "facefold: " + w.reason + "\n");
    }
    EXPECT_EQ(names(), std::vector<std::string>{"in.map"});
#ifndef _WIN32
    // A stream alone has no folder beside it: nothing is made under /dev.
    for (const char* stream : {"/dev/stdin", "/proc/self/fd/0"}) {
        const program_run run = run_program(program, {stream, "--to-valve"});
        EXPECT_EQ(run.exit_status, 2) << stream;
        EXPECT_EQ(run.err, "facefold: '" + std::string(stream) +
                               "' is a stream, with no folder beside it: name the destination\n");
    }
#endif
}

// The names "-x.map", "-" and "+x.map" mark the border between options and paths: a leading "-"
// with something after it makes an option until "--" is seen.
TEST_F(CommandLine, OptionsAnywhereAndDashDashBeforePathsThatLookLikeOptions) {
    write_file(path("-x.map"), map_named("x"));
    write_file(path("-"), map_named("dash"));
    const program_run before = shell_run({"-x.map", "--keep-alignment", "a.map"});
    EXPECT_EQ(before.exit_status, 2); // "-x.map" is no option, so it needs "--"
    // The refusal comes before any conversion, so the destination must not even have been created.
    EXPECT_FALSE(fs::exists(path("a.map")));

    // -q still counts because it stands before "--"; both arguments after it are paths.
    const program_run ended = shell_run({"--quiet", "--", "-x.map", "out.map"});
    EXPECT_EQ(ended.exit_status, 0) << ended.err;
    EXPECT_EQ(read_file(path("out.map")), converted_named("x"));
    // Only a leading "-" marks an option: "+x.map" is a path.
    write_file(path("+x.map"), map_named("plus"));
    const program_run plus = shell_run({"-q", "+x.map", "plus.map"});
    EXPECT_EQ(plus.exit_status, 0) << plus.err;
    EXPECT_EQ(read_file(path("plus.map")), converted_named("plus"));
    // A lone "-" is the file of that name, not standard input. The options between and after the
    // paths take effect as well.
    const program_run dash = shell_run({"-", "--keep-alignment", "dash.map", "-q"});
    EXPECT_EQ(dash.exit_status, 0) << dash.err;
    EXPECT_EQ(read_file(path("dash.map")),
              "{\r\n\"name\" \"dash\"\r\n( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 16 -8 0 0.5 2 \r\n}\r\n");
}

// Covers the form in which the last path is a folder and each source goes into it under its own
// name. A failed map must not stop the ones after it.
TEST_F(CommandLine, AFolderOfMapsAtOnce) {
    fs::create_directories(path("out"));
    fs::create_directories(path("other"));
    write_file(path("a.map"), map_named("a"));
    write_file(path("b.map"), map_named("b"));
    write_file(path("other/a.map"), map_named("other a"));
    const std::string folder = path("out") + separator;
    const std::string a_out = folder + "a.map";
    const std::string b_out = folder + "b.map";
    const std::string missing = path("missing.map");

    // Both a.map and other/a.map lead to out/a.map. The first one given gets it and the second is
    // refused, so with the missing map that makes two converted and two failed.
    const program_run run =
        run_program(program, {path("a.map"), missing, path("b.map"), path("other/a.map"), folder});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(without_banner(run.out),
              echo(path("a.map"), a_out) + done(a_out) + echo(missing, folder + "missing.map") +
                  "* ERROR: Unable to open source file\n" + echo(path("b.map"), b_out) +
                  done(b_out) + echo(path("other/a.map"), a_out) +
                  "* ERROR: Destination already written by an earlier source.\n"
                  "2 maps converted, 2 failed\n");
    // The reason after the path is the system's own text, so only the part before it is looked
    // for.
    EXPECT_NE(run.err.find("facefold: " + missing + ": "), std::string::npos) << run.err;
    EXPECT_EQ(read_file(a_out), converted_named("a"));
    EXPECT_EQ(read_file(b_out), converted_named("b"));
    EXPECT_EQ(names(path("out")), (std::vector<std::string>{"a.map", "b.map"}));

    // One map into a folder: no summary; every map converted: exit 0.
    const program_run one = run_program(program, {path("b.map"), path("out")});
    // out/b.map is left from the run before and is replaced without complaint: only a destination
    // written earlier in the same run is refused. The folder is given without its closing
    // separator this time and the shown path stays the same.
    EXPECT_EQ(one.exit_status, 0);
    EXPECT_EQ(without_banner(one.out), echo(path("b.map"), b_out) + done(b_out));
    const program_run two = run_program(program, {path("a.map"), path("b.map"), path("out")});
    EXPECT_EQ(two.exit_status, 0);
    const std::string summary = "\n\n2 maps converted, 0 failed\n";
    // If the output were shorter than the summary, the subtraction would wrap and substr would
    // throw, which fails the test as well.
    EXPECT_EQ(two.out.substr(two.out.size() - summary.size()), summary);
}

// With -q, standard output stays empty and the "* ERROR" lines, otherwise printed there, move to
// standard error.
TEST_F(CommandLine, QuietPrintsOnlyWhatWentWrong) {
    write_file(path("in.map"), map_named("a") + "\n( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 1 2 3 4 5\n");
    const program_run ok = run_program(program, {"-q", path("in.map"), path("out.map")});
    // A line copied unchanged is a warning and not a failure, so the status stays 0.
    EXPECT_EQ(ok.exit_status, 0);
    EXPECT_EQ(ok.out, "");
    EXPECT_EQ(ok.err, path("in.map") +
                          ":5: warning: face line not in Worldcraft 3.3 form, copied unchanged\n");

    fs::create_directories(path("out"));
    // One source is missing and the other only gives a warning, so this run shows that -q keeps
    // errors, warnings and the summary of a batch with failures.
    const program_run failing =
        run_program(program, {path("missing.map"), path("in.map"), "--quiet", path("out")});
    EXPECT_EQ(failing.exit_status, 1);
    EXPECT_EQ(failing.out, "");
    const std::string error =
        "* ERROR: Unable to open source file\nfacefold: " + path("missing.map") + ": ";
    EXPECT_EQ(failing.err.rfind(error, 0), 0u) << failing.err;
    EXPECT_NE(failing.err.find("warning: face line not in"), std::string::npos);
    // In a batch the summary tells that something failed.
    const std::string summary = "1 maps converted, 1 failed\n";
    EXPECT_EQ(failing.err.substr(failing.err.size() - summary.size()), summary);
    // With no failure the summary is left out under -q. The warnings still come, so the test
    // searches for the summary alone and does not ask for empty output.
    const program_run all =
        run_program(program, {"-q", path("in.map"), path("out.map"), path("out")});
    EXPECT_EQ(all.exit_status, 0);
    EXPECT_EQ(all.err.find("maps converted"), std::string::npos);
}

// Maps that the conversion copies line for line: nothing but the run's
// plan keeps them from being written over.
std::string plain_map(const std::string& name) {
    // With no face and no map-version line this is not recognised as a Worldcraft 3.3 map, so the
    // refusal to replace such maps cannot hide a missing check on the run's own sources.
    return "{\n\"classname\" \"" + name + "\"\n}\n";
}

// Both sources are called e1m1.map and the second already lies in the destination folder. The
// first would overwrite it before or after its turn, and the second would be written onto itself.
TEST_F(CommandLine, NoJobWritesOverASourceOfTheRun) {
    const std::string top = path("e1m1.map");
    // Built with the platform's separator because it is both an argument and the destination the
    // program forms from `folder` and the name "e1m1.map".
    const std::string inner = path("maps") + separator + "e1m1.map";
    const std::string folder = path("maps") + separator;
    const std::string is_a_source = "* ERROR: Destination is a source of this run.\n";
    const std::string same_file = "* ERROR: Source and destination are the same file.\n";
    const std::string is_a_source_why =
        "facefold: " + inner + ": destination is a source of this run\n";
    const std::string same_file_why =
        "facefold: " + inner + ": source and destination are the same file\n";
    const std::string summary = "0 maps converted, 2 failed\n";
    // `errors` is the whole of standard error, so it also fixes the order: each job's error and
    // reason in the order of the arguments, then the summary.
    struct order {
        const char* what;
        std::vector<std::string> arguments;
        std::string errors;
    };
    // The later source in the folder, then the earlier one.
    const order orders[] = {
        {"later source",
         {"-q", top, inner, folder},
         is_a_source + is_a_source_why + same_file + same_file_why + summary},
        {"earlier source",
         {"-q", inner, top, folder},
         same_file + same_file_why + is_a_source + is_a_source_why + summary},
    };
    // Both files are written afresh for each order, so damage done in one round cannot carry over
    // into the next.
    for (const order& o : orders) {
        fs::create_directories(path("maps"));
        write_file(top, plain_map("top"));
        write_file(inner, plain_map("inner"));
        const program_run run = run_program(program, o.arguments);
        EXPECT_EQ(run.exit_status, 1) << o.what;
        EXPECT_EQ(run.out, "") << o.what;
        EXPECT_EQ(run.err, o.errors) << o.what;
        EXPECT_EQ(read_file(top), plain_map("top")) << o.what;
        EXPECT_EQ(read_file(inner), plain_map("inner")) << o.what;
        // Neither refused job may leave anything behind in the folder, not even a temporary file.
        EXPECT_EQ(names(path("maps")), std::vector<std::string>{"e1m1.map"}) << o.what;
        EXPECT_EQ(names(), (std::vector<std::string>{"e1m1.map", "maps"})) << o.what;
    }
    // The other jobs run; each refusal follows its echo lines.
    write_file(path("a.map"), map_named("a"));
    // A refused job affects only itself: a.map still goes into the same folder, and the count is
    // one converted and two failed.
    const program_run run = run_program(program, {path("a.map"), top, inner, folder});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(without_banner(run.out),
              echo(path("a.map"), folder + "a.map") + done(folder + "a.map") + echo(top, inner) +
                  is_a_source + echo(inner, inner) + same_file + "1 maps converted, 2 failed\n");
    // Without -q the "* ERROR" lines are on standard output, so only the reasons are left here.
    EXPECT_EQ(run.err, is_a_source_why + same_file_why);
    EXPECT_EQ(read_file(folder + "a.map"), converted_named("a"));
    EXPECT_EQ(read_file(inner), plain_map("inner"));
    // Two paths: the destination is the source of no other job.
    EXPECT_EQ(run_program(program, {"-q", top, path("new.map")}).exit_status, 0);
}

// ASCII text in UTF-16, without a byte-order mark.
std::string utf16(const std::string& ascii, bool big_endian) {
    // Each character becomes two bytes with the zero on the high side: "{" is 00 7B in big-endian
    // order and 7B 00 in little-endian. The braces build a two-character string, so the zero byte
    // is kept where a C string would end.
    std::string wide;
    for (const char c : ascii) {
        wide += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
    }
    return wide;
}

TEST_F(CommandLine, AWorldcraftMapIsNeverReplaced) {
    using namespace std::string_literals;
    const std::string refused =
        "* ERROR: Destination is a Worldcraft 3.3 map; it is not replaced.\n";
    write_file(path("src.map"), map_named("a"));
    // The rest needs std.map as a real standard map, so the test ends here if it could not be
    // made.
    ASSERT_EQ(run_program(program, {"-q", path("src.map"), path("std.map")}).exit_status, 0);
    // Swapped arguments, said on standard output, or on standard error with -q.
    const program_run swapped = run_program(program, {path("std.map"), path("src.map")});
    EXPECT_EQ(swapped.exit_status, 1);
    const std::string why = "facefold: " + path("src.map") +
                            ": destination is a Worldcraft 3.3 map; it is not replaced\n";
    EXPECT_EQ(without_banner(swapped.out), echo(path("std.map"), path("src.map")) + refused);
    EXPECT_EQ(swapped.err, why);
    const program_run quiet = run_program(program, {"-q", path("std.map"), path("src.map")});
    EXPECT_EQ(quiet.exit_status, 1);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, refused + why);
    // Both files are compared in full, since a refusal that came after the destination was opened
    // for writing would already have emptied it.
    EXPECT_EQ(read_file(path("src.map")), map_named("a"));
    EXPECT_EQ(read_file(path("std.map")), converted_named("a"));
    EXPECT_EQ(names(), (std::vector<std::string>{"src.map", "std.map"}));

    // Paths that are all Worldcraft 3.3 maps, as `*.map` gives in a folder of
    // them, name no destination: each is converted into "standard" beside it.
    const std::vector<std::vector<std::string>> all_maps = {
        {"two/a.map", "two/b.map"},
        {"three/a.map", "three/b.map", "three/more/c.map"},
    };
    for (const std::vector<std::string>& maps : all_maps) {
        const std::string top = maps[0].substr(0, maps[0].find('/'));
        std::vector<std::string> arguments;
        std::vector<std::string> left; // every file the run leaves, under `top`
        std::string expected;
        for (const std::string& map : maps) {
            fs::create_directories((dir / utf8_path(map)).parent_path());
            const std::string source = native(path(map));
            // Split by the platform's separator, so that `folder` can go straight into the
            // expected destination, as the program would print it.
            const auto [folder, name] = split(source);
            const std::string destination = folder + "standard" + separator + name;
            write_file(source, map_named(name));
            arguments.push_back(source);
            expected += echo(source, destination) + done(destination);
            // For "three/more/c.map" the top is "three", so `below` is "more/c.map". Taking off
            // the 5 characters of the name leaves "more/", and the result is expected at
            // "more/standard/c.map".
            const std::string below = map.substr(top.size() + 1);
            left.push_back(below);
            left.push_back(below.substr(0, below.size() - name.size()) + "standard/" + name);
        }
        const program_run run = run_program(program, arguments);
        EXPECT_EQ(run.exit_status, 0) << top;
        EXPECT_EQ(without_banner(run.out),
                  expected + std::to_string(maps.size()) + " maps converted, 0 failed\n");
        EXPECT_EQ(run.err, "") << top;
        for (const std::string& argument : arguments) {
            const auto [folder, name] = split(argument);
            EXPECT_EQ(read_file(argument), map_named(name));
            EXPECT_EQ(read_file(folder + "standard" + separator + name), converted_named(name));
        }
        std::sort(left.begin(), left.end());
        // Each source and its result, and no other file: the results go beside their own map, not
        // into one common folder.
        EXPECT_EQ(files_under(top), left);
    }

    // What tells such a map: the map-version line, or one face in its form,
    // in the first 64 KiB, however the lines are indented and ended.
    struct destination_case {
        const char* what;
        std::string content;
        bool replaced;
    };
    // 70 KiB of slashes push the face that follows past the first 64 KiB, so the file no longer
    // counts as a Worldcraft 3.3 map.
    const std::string comments(70 * 1024, '/');
    const std::string version = "\"mapversion\" \"220\"";
    // The first line of so many slashes puts the map-version line's end
    // right at 64 KiB: in 8-bit text, and in UTF-16 after its mark.
    const std::string to_the_limit(64 * 1024 - 1 - version.size(), '/');
    // Counted in two-byte units: the mark, 32,748 slashes, a line end and the 18 characters make
    // 32,768 units, which is again 65,536 bytes.
    const std::string to_the_limit_in_utf16(32 * 1024 - 1 - 1 - version.size(), '/');
    // Around the limit a line counts only if it is known to end there. One slash more cuts off its
    // last quote, and a "0" after the quote makes it another line, while the end of the file
    // serves as a line end. The Cyrillic and Chinese comments contain characters whose high byte
    // is not zero, and U+4E00 even has a zero low byte, so the position of zero bytes alone can
    // mislead. The s suffix keeps those zeros in the literals.
    const destination_case cases[] = {
        {"map-version line", "{\r\n \"mapversion\" \"220\"\t\r\n}", false},
        {"map-version line after a byte-order mark", "\xEF\xBB\xBF\"mapversion\" \"220\"\n{\n}\n",
         false},
        {"map-version line with a tab between its words", "{\n\"mapversion\"\t\"220\"\n}\n", false},
        {"map-version line with blanks and tabs", "{\n  \"mapversion\"  \t \"220\" \n}\n", false},
        {"another version", "{\n\"mapversion\"\t\"221\"\n}\n", true},
        {"indented face", "{\n{\n\t" + face + "\n}\n}\n", false},
        {"standard map", converted_named("b"), true},
        {"face beyond 64 KiB", "//" + comments + "\n" + face + "\n", true},
        {"a 65,484-byte comment, then the map-version line",
         std::string(65484, '/') + "\n" + version + "\n{\n}\n", false},
        {"map-version line ending at 64 KiB", to_the_limit + "\n" + version + "\n{\n}\n", false},
        {"map-version line cut at 64 KiB", to_the_limit + "/\n" + version + "\n", true},
        {"longer line cut at 64 KiB where it reads as the map-version line",
         to_the_limit + "\n" + version + "0\n", true},
        {"map-version line ending where a file of 64 KiB ends", to_the_limit + "\n" + version,
         false},
        {"UTF-16 little-endian with a byte-order mark",
         "\xFF\xFE" + utf16("{\r\n\"mapversion\" \"220\"\r\n}\r\n", false), false},
        {"UTF-16 big-endian with a byte-order mark, a face",
         "\xFE\xFF" + utf16("{\n{\n" + face + "\n}\n}\n", true), false},
        {"UTF-16 little-endian without a byte-order mark",
         utf16("{\n\"mapversion\"\t\"220\"\n}\n", false), false},
        {"UTF-16 big-endian without a byte-order mark, a face",
         utf16("{\n{\n\t" + face + "\n}\n}\n", true), false},
        {"UTF-16 little-endian without a byte-order mark, a comment in Cyrillic first",
         utf16("// ", false) + "\x1A\x04\x30\x04\x40\x04\x42\x04\x30\x04"s +
             utf16("\n{\n\"mapversion\" \"220\"\n}\n", false),
         false},
        {"UTF-16 big-endian without a byte-order mark, a comment in Chinese first",
         utf16("// ", true) + "\x4E\x00\x57\x30\x56\xFE\x4E\x00"s +
             utf16("\n{\n\"mapversion\" \"220\"\n}\n", true),
         false},
        {"UTF-16 standard map", "\xFF\xFE" + utf16(converted_named("b"), false), true},
        {"UTF-16 text", utf16("notes\n", true), true},
        {"UTF-16 map-version line ending at 64 KiB",
         "\xFF\xFE" + utf16(to_the_limit_in_utf16 + "\n" + version + "\n{\n}\n", false), false},
        {"UTF-16 map-version line cut at 64 KiB",
         "\xFF\xFE" + utf16(to_the_limit_in_utf16 + "/\n" + version + "\n", false), true},
        {"text", "notes\n", true},
    };
    fs::create_directories(path("out"));
    for (const destination_case& c : cases) {
        write_file(path("out/src.map"), c.content);
        // src.map still holds the map written at the start of the test, so each case differs only
        // in what lies at out/src.map.
        const program_run run = run_program(program, {"-q", path("src.map"), path("out")});
        EXPECT_EQ(run.exit_status, c.replaced ? 0 : 1) << c.what;
        const std::string in_folder = "facefold: " + path("out") + separator +
                                      "src.map: destination is a Worldcraft 3.3 map; it is "
                                      "not replaced\n";
        EXPECT_EQ(run.err, c.replaced ? "" : refused + in_folder) << c.what;
        // A refused destination must keep its content byte for byte, including marks, zero bytes
        // and line ends.
        EXPECT_EQ(read_file(path("out/src.map")), c.replaced ? converted_named("a") : c.content)
            << c.what;
        EXPECT_EQ(names(path("out")), std::vector<std::string>{"src.map"}) << c.what;
    }
}

// Of exactly two paths the second is the destination, as for cp, whatever
// the form of either: the wildcard in `facefold --to-valve *.map` over one
// map of each form names the Worldcraft 3.3 map as the destination, which
// is replaced, and with the forms the other way round it is refused as the
// form converted from. Only two maps of the form converted from both go
// beside themselves (see above).
TEST_F(CommandLine, OfTwoPathsTheSecondIsTheDestinationInBothDirections) {
    const std::string standard_map = converted_named("s");
    struct two_case {
        bool to_valve;
        std::string first, second;
        bool replaced;
    };
    const two_case cases[] = {
        {false, map_named("a"), standard_map, true},
        {false, standard_map, map_named("a"), false},
        {true, standard_map, map_named("a"), true},
        {true, map_named("a"), standard_map, false},
    };
    for (const two_case& c : cases) {
        const std::string what = std::string(c.to_valve ? "--to-valve, " : "") +
                                 (c.replaced ? "second replaced" : "second refused");
        fs::remove_all(path("two"));
        fs::create_directories(path("two"));
        write_file(path("two/a.map"), c.first);
        write_file(path("two/b.map"), c.second);
        const auto into = [&c](const std::string& destination) {
            std::vector<std::string> arguments = {"-q", destination};
            if (c.to_valve) {
                arguments.push_back("--to-valve");
            }
            return arguments;
        };
        std::vector<std::string> arguments = into(path("two/b.map"));
        arguments.insert(arguments.begin(), path("two/a.map"));
        const program_run run = run_program(program, arguments);
        EXPECT_EQ(run.exit_status, c.replaced ? 0 : 1) << what;
        // What the first map converts into on its own.
        arguments = into(path("two/alone.map"));
        arguments.insert(arguments.begin(), path("two/a.map"));
        ASSERT_EQ(run_program(program, arguments).exit_status, 0) << what;
        EXPECT_EQ(read_file(path("two/b.map")),
                  c.replaced ? read_file(path("two/alone.map")) : c.second)
            << what;
        EXPECT_EQ(read_file(path("two/a.map")), c.first) << what;
        EXPECT_EQ(names(path("two")), (std::vector<std::string>{"a.map", "alone.map", "b.map"}))
            << what; // no folder beside them
    }
}

// What a map dropped onto the program gets: the one path it is started with
// is converted into "standard" beside the map, under the map's own name.
TEST_F(CommandLine, OnePathConvertsIntoAStandardFolderBesideTheMap) {
    fs::create_directories(path("maps"));
    const std::string source = path("maps") + separator + "e1m1.map";
    const std::string destination = path("maps") + separator + "standard" + separator + "e1m1.map";
    write_file(source, map_named("a"));
    const program_run run = run_program(program, {source});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    // The folder "standard" does not exist before this run, so the program has to create it as
    // well as the map.
    EXPECT_EQ(without_banner(run.out), echo(source, destination) + done(destination));
    EXPECT_EQ(read_file(destination), converted_named("a"));
    EXPECT_EQ(names(path("maps")), (std::vector<std::string>{"e1m1.map", "standard"}));
#ifndef _WIN32
    // Made as any new folder is: every permission the umask leaves.
    const mode_t mask = umask(0);
    // The umask can be read only by setting it, so the call before sets it to 0 and this one puts
    // the old value back. A mask of 022, for example, leaves 0755 for the folder.
    umask(mask);
    EXPECT_EQ(static_cast<unsigned>(fs::status(path("maps/standard")).permissions()),
              0777u & ~static_cast<unsigned>(mask));
#endif

    // Again, into the folder that is there now; and from the working folder.
    write_file(source, map_named("b"));
    // The source now holds another name, so finding "b" in the result proves that the earlier file
    // was replaced and not merely left there.
    EXPECT_EQ(run_program(program, {"-q", source}).exit_status, 0);
    EXPECT_EQ(read_file(destination), converted_named("b"));
    write_file(path("top.map"), map_named("top"));
    const program_run relative = shell_run({"top.map"});
    EXPECT_EQ(relative.exit_status, 0) << relative.err;
    // For a bare file name the destination is shown as relative too, without a leading "./" or the
    // full path of the working folder.
    const std::string relative_destination = std::string("standard") + separator + "top.map";
    EXPECT_EQ(without_banner(relative.out),
              echo("top.map", relative_destination) + done(relative_destination));
    EXPECT_EQ(read_file(path("standard/top.map")), converted_named("top"));

    // Nothing is made for a source that is missing or a folder.
    fs::create_directories(path("empty"));
    // The source has to be opened before "standard" is made; in the other order a mistyped name
    // would leave an empty folder behind.
    const program_run missing = run_program(program, {"-q", path("empty/gone.map")});
    EXPECT_EQ(missing.exit_status, 1);
    EXPECT_EQ(
        missing.err.rfind(
            "* ERROR: Unable to open source file\nfacefold: " + path("empty/gone.map") + ": ", 0),
        0u)
        << missing.err;
    const program_run folder = run_program(program, {"-q", path("empty")});
    EXPECT_EQ(folder.exit_status, 1);
    // Checked after both runs: neither the missing map in this folder nor the folder given as a
    // source may have created anything in it.
    EXPECT_TRUE(fs::is_empty(path("empty")));
    EXPECT_EQ(names(), (std::vector<std::string>{"empty", "maps", "standard", "top.map"}));

    // A file in the folder's place is the destination's error, named.
    fs::create_directories(path("held"));
    write_file(path("held/a.map"), map_named("a"));
    write_file(path("held/standard"), "notes");
    // "standard" is an ordinary file here, so the folder cannot be made. The message names that
    // path and not the map that was to go into it.
    const program_run held = run_program(program, {"-q", path("held/a.map")});
    EXPECT_EQ(held.exit_status, 1);
    EXPECT_EQ(held.err.rfind("* ERROR: Unable to open destination file.\nfacefold: " +
                                 path("held/standard") + ": ",
                             0),
              0u)
        << held.err;
    // One error and its reason, nothing more: the map is not tried.
    EXPECT_EQ(std::count(held.err.begin(), held.err.end(), '\n'), 2) << held.err;
    EXPECT_EQ(read_file(path("held/standard")), "notes");
}

// In a batch of many maps every failure names its map, also with -q and
// in the folder form, where no echo lines say which map is converted.
TEST_F(CommandLine, EveryErrorNamesItsMap) {
    using namespace std::string_literals;
    fs::create_directories(path("out"));
    fs::create_directories(path("other"));
    write_file(path("empty.map"), "");
    // The s suffix keeps the zero bytes. The text starts with the little-endian mark and is
    // refused as a source, although the same encoding is understood when a destination is
    // examined.
    write_file(path("wide.map"), "\xFF\xFE{\0\n\0"s);
    write_file(path("a.map"), map_named("a"));
    write_file(path("other/a.map"), map_named("other a"));
    write_file(path("out/wc.map"), map_named("old"));
    write_file(path("wc.map"), map_named("new"));
    const std::string folder = path("out") + separator;
    // Of the six sources only a.map is converted. Each of the other five fails for a different
    // reason, which gives the "1 maps converted, 5 failed" at the end.
    const program_run run =
        run_program(program, {"-q", path("empty.map"), path("wide.map"), path("a.map"),
                              path("other/a.map"), path("missing.map"), path("wc.map"), folder});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, "");
    const std::string missing =
        "* ERROR: Unable to open source file\nfacefold: " + path("missing.map") + ": ";
    const std::size_t at = run.err.find(missing);
    ASSERT_NE(at, std::string::npos) << run.err;
    // The missing map's reason ends in the system's own text, so standard error is compared in two
    // parts around it. `missing` contains a line end itself, so the search starts behind it and
    // `after` is the beginning of the next message.
    const std::size_t after = run.err.find('\n', at + missing.size()) + 1;
    EXPECT_EQ(run.err.substr(0, at),
              "* ERROR: Source file is empty.\n"
              "facefold: " +
                  path("empty.map") +
                  ": source file is empty\n"
                  "* ERROR: Source file is UTF-16 text; save it as 8-bit text.\n"
                  "facefold: " +
                  path("wide.map") +
                  ": source file is UTF-16 text; save it as 8-bit "
                  "text\n"
                  "* ERROR: Destination already written by an earlier source.\n"
                  "facefold: " +
                  path("other/a.map") +
                  ": destination already written by an earlier "
                  "source\n");
    EXPECT_EQ(run.err.substr(after),
              "* ERROR: Destination is a Worldcraft 3.3 map; it is not replaced.\n"
              "facefold: " +
                  folder +
                  "wc.map: destination is a Worldcraft 3.3 map; it is not "
                  "replaced\n"
                  "1 maps converted, 5 failed\n");
    // The refused destination keeps its old map although another job of the same run wrote into
    // that folder.
    EXPECT_EQ(read_file(path("out/wc.map")), map_named("old"));
}

// A path holding a control character still gives one-line messages, which
// read back to the path: the control character and then every backslash
// escaped. The path as given is the one opened.
TEST_F(CommandLine, ControlCharactersInPathsAreShownEscaped) {
    SKIP_ON_WINDOWS("file names there admit no control character");
    write_file(path("a\nb.map"),
               map_named("a") + "\n( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 1 2 3 4 5\n" +
                   "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 1 0 0 16 ] [ 0 -1 0 -8 ] 45 0.5 2\n");
    const std::string shown = path("a\\nb.map");
    // This name holds both an escape character and a backslash. Once a path needs an escape its
    // own backslashes are doubled, so that the shown text can be read back without doubt.
    const std::string out = path("\x1b[2J\\.map");
    const std::string out_shown = path("\\x1b[2J\\\\.map");
    const program_run run = run_program(program, {path("a\nb.map"), out});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    const std::string out_lines = without_banner(run.out);
    const std::string written_to = "mapfile written to " + out_shown + "\n\n";
    EXPECT_EQ(out_lines.rfind(echo(shown, out_shown) + "Converting...\n", 0), 0u) << out_lines;
    EXPECT_EQ(out_lines.substr(out_lines.size() - written_to.size()), written_to);
    EXPECT_EQ(run.err, shown +
                           ":5: warning: face line not in Worldcraft 3.3 form, copied "
                           "unchanged\n" +
                           shown +
                           ": note: 1 of 2 faces will look different: the standard format has "
                           "no texture axes (--keep-alignment keeps 1 of them)\n");
    // The first 22 characters cover the two opening lines and reach into the first face. That is
    // enough to show that the file was created under its real name and not under the escaped one.
    EXPECT_EQ(read_file(out).substr(0, 22), converted_named("a").substr(0, 22));

    // Names of missing maps, as the reason shows them. Bytes that are no
    // UTF-8 are joined to the folder's path as they are.
    struct shown_case {
        const char* what;
        std::string name;
        std::string shown;
    };
    const shown_case cases[] = {
        {"C0 controls and DEL", "x\ty\x7f.map", "x\\ty\\x7f.map"},
        {"C1 controls, byte by byte", "c1\xc2\x9b[2J\xc2\x80\xc2\x9f.map",
         "c1\\xc2\\x9b[2J\\xc2\\x80\\xc2\\x9f.map"},
        {"an override that turns the name round", "rlo\xe2\x80\xaegpj.map", "rlo\\u202Egpj.map"},
        {"every mark, embedding, isolate and separator",
         "\xd8\x9c\xe2\x80\x8e\xe2\x80\x8f\xe2\x80\xa8\xe2\x80\xa9\xe2\x80\xaa\xe2\x80\xab"
         "\xe2\x80\xac\xe2\x80\xad\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9.map",
         "\\u061C\\u200E\\u200F\\u2028\\u2029\\u202A\\u202B\\u202C"
         "\\u202D\\u2066\\u2067\\u2068\\u2069.map"},
        {"their neighbours stay, beside an escape",
         "\xd8\x9b\xe2\x80\x8d\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\t.map",
         "\xd8\x9b\xe2\x80\x8d\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\\t.map"},
        {"overlong forms", "\xc0\xaf\xc1\xbf\xe0\x80\xaf\xf0\x80\x80\xaf.map",
         "\\xC0\\xAF\\xC1\\xBF\\xE0\\x80\\xAF\\xF0\\x80\\x80\\xAF.map"},
        {"a surrogate", "s\xed\xa0\x80.map", "s\\xED\\xA0\\x80.map"},
        {"truncated sequences", "t\xe2\x80.map\xf0\x9f\x97", "t\\xE2\\x80.map\\xF0\\x9F\\x97"},
        {"bytes past F4 and beyond U+10FFFF", "\xf5\x80\x80\x80\xff\xf4\x90\x80\x80.map",
         "\\xF5\\x80\\x80\\x80\\xFF\\xF4\\x90\\x80\\x80.map"},
        {"stray continuation bytes",
         "\x80"
         "a\xbf\\.map",
         "\\x80a\\xBF\\\\.map"},
        {"valid characters as they are", "caf\xc2\xa9 \xf0\x9f\x97\xba\xf4\x8f\xbf\xbf.map",
         "caf\xc2\xa9 \xf0\x9f\x97\xba\xf4\x8f\xbf\xbf.map"},
        {"valid characters beside an escape", "caf\xc2\xa9\xe2\x80\xae.map",
         "caf\xc2\xa9\\u202E.map"},
        // Without an escape a backslash stays as it is.
        {"a backslash alone", "back\\slash.map", "back\\slash.map"},
    };
    const std::string folder = dir.string() + "/";
    for (const shown_case& c : cases) {
        // None of these files exists, so each name comes back in the reason of a failed open, and
        // the standard map already at `out` is never reached.
        const program_run missing = run_program(program, {"-q", folder + c.name, out});
        EXPECT_EQ(missing.err, "* ERROR: Unable to open source file\nfacefold: " + folder +
                                   c.shown + ": No such file or directory\n")
            << c.what;
    }
}

// Windows shells hand wildcards over as they are typed; the program
// expands them, as other shells do before it starts.
TEST_F(CommandLine, WildcardsMatchFilesInNameOrder) {
#ifdef _WIN32
    fs::create_directories(path("maps/e.map")); // a folder is no map
    fs::create_directories(path("out"));
    // The names mix upper and lower case and include one outside ASCII, to test both the matching
    // and the order. d.txt must not match "*.map".
    for (const char* name : {"B.map", "a.map", "c.MAP", "d.txt", "\xC3\xA9.map"}) {
        write_file(path(std::string("maps/") + name), map_named(name));
    }
    const program_run run = shell_run({"maps\\*.map", "out\\"});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    std::string expected;
    // The program is expected to ignore case: a.map comes before B.map, and c.MAP matches "*.map".
    // The folder e.map is missing from the list because only files are taken.
    for (const char* name : {"a.map", "B.map", "c.MAP", "\xC3\xA9.map"}) {
        expected += echo(std::string("maps\\") + name, std::string("out\\") + name) +
                    done(std::string("out\\") + name);
    }
    EXPECT_EQ(without_banner(run.out), expected + "4 maps converted, 0 failed\n");
    EXPECT_EQ(read_file(path("out/\xC3\xA9.map")), converted_named("\xC3\xA9.map"));
    // names() sorts by bytes, which is why B.map is first here but second in the program's own
    // output.
    EXPECT_EQ(names(path("out")),
              (std::vector<std::string>{"B.map", "a.map", "c.MAP", "\xC3\xA9.map"}));

    // One character, and a pattern that matches nothing, like a missing file.
    const program_run one = shell_run({"-q", "maps\\?.txt", "out"});
    EXPECT_EQ(one.exit_status, 0) << one.err;
    EXPECT_EQ(read_file(path("out/d.txt")), converted_named("d.txt"));
    // The unmatched pattern stays in the list as a name that cannot be opened. It counts as one
    // failed map, and B.map is converted all the same.
    const program_run none = shell_run({"-q", "maps\\*.mpa", "maps\\B.map", "out"});
    EXPECT_EQ(none.exit_status, 1);
    EXPECT_EQ(none.err, "* ERROR: Unable to open source file\n"
                        "facefold: maps\\*.mpa: No such file or directory\n"
                        "1 maps converted, 1 failed\n");

    // What a pattern matches is a source, never the destination, a standard
    // map among the matches too: with no destination typed each goes into
    // "standard" beside it, with a folder into the folder.
    fs::create_directories(path("m"));
    fs::create_directories(path("m_out"));
    const std::string standard_map = converted_named("std");
    write_file(path("m/e1m1.map"), map_named("e1m1"));
    write_file(path("m/e1m1_std.map"), standard_map);
    struct destination_case {
        std::vector<std::string> arguments;
        const char* folder; // where the maps go
    };
    // The first pattern expands to exactly two paths, which if typed would mean source and
    // destination; e1m1_std.map is a standard map and would then be overwritten. The second case
    // has a folder typed after the pattern, and that one is the destination.
    const destination_case cases[] = {
        {{"m\\*.map"}, "m\\standard\\"},
        {{"m\\*.map", "m_out\\"}, "m_out\\"},
    };
    for (const destination_case& c : cases) {
        const program_run run = shell_run(c.arguments);
        const std::string folder = c.folder;
        EXPECT_EQ(run.exit_status, 0) << folder;
        EXPECT_EQ(without_banner(run.out),
                  echo("m\\e1m1.map", folder + "e1m1.map") + done(folder + "e1m1.map") +
                      echo("m\\e1m1_std.map", folder + "e1m1_std.map") +
                      done(folder + "e1m1_std.map") + "2 maps converted, 0 failed\n");
        EXPECT_EQ(run.err,
                  "m\\e1m1_std.map:3: warning: face line not in Worldcraft 3.3 form, copied "
                  "unchanged\nm\\e1m1_std.map: note: no face is in the Worldcraft 3.3 form: this "
                  "is a standard map already (--to-valve converts it the other way)\n");
        EXPECT_EQ(read_file(path("m/e1m1.map")), map_named("e1m1")) << folder;
        EXPECT_EQ(read_file(path("m/e1m1_std.map")), standard_map) << folder;
        EXPECT_EQ(read_file(path(folder + "e1m1.map")), converted_named("e1m1")) << folder;
        // The copy gains one more line end: the source already ends in "\r\n", and the empty rest
        // after it is written out as a line too.
        EXPECT_EQ(read_file(path(folder + "e1m1_std.map")), standard_map + "\r\n") << folder;
        EXPECT_EQ(names(path(folder)), (std::vector<std::string>{"e1m1.map", "e1m1_std.map"}));
    }
    // "standard" comes from the first case; the second put its results into m_out and left this
    // folder alone.
    EXPECT_EQ(names(path("m")), (std::vector<std::string>{"e1m1.map", "e1m1_std.map", "standard"}));
    // A pattern last: its one match is a source too, not the first map's destination.
    const program_run last = shell_run({"-q", "maps\\a.map", "m\\*_std.map"});
    // Taken as the destination, the matched standard map could have been replaced. Both files are
    // sources instead, so each gets its own "standard" folder.
    EXPECT_EQ(last.exit_status, 0) << last.err;
    EXPECT_EQ(read_file(path("m/e1m1_std.map")), standard_map);
    EXPECT_EQ(read_file(path("maps/standard/a.map")), converted_named("a.map"));
#else
    // Here the shell has expanded them: a name that holds one is that name.
    write_file(path("a*.map"), map_named("star"));
    write_file(path("ab.map"), map_named("ab"));
    // ab.map would match the pattern as well, so finding "star" in the result shows that the name
    // was taken literally and not expanded by the program.
    const program_run run = run_program(program, {"-q", path("a*.map"), path("out.map")});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(read_file(path("out.map")), converted_named("star"));
    EXPECT_EQ(names(), (std::vector<std::string>{"a*.map", "ab.map", "out.map"}));
#endif
}

} // namespace
