// The built program with --to-valve, end to end: what it prints, where it
// writes, and which destinations it refuses.
#include "scratch_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The macro has to come from the build, as a string with the path of the built program. Each test
// passes it to run_program, so the checks see exit statuses, printed text and files, and not the
// converter's own types.
const std::string program = FACEFOLD_EXE;

// The same face in both forms. Its three points lie in the plane z = 0, so the written axes are x
// and minus y. The shifts 16 and -8 move into the brackets as the fourth numbers, while rotation 0
// and scales 0.5 and 2 stay behind them.
const std::string standard_face = "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 16 -8 0 0.5 2";
const std::string valve_face = "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 1 0 0 16 ] [ 0 -1 0 -8 ] 0 0.5 2";
// Ties the floor and the north wall in double precision; in single
// precision the north wall is nearer.
const std::string forty_five_face =
    "( -69.9 161.2 131.1 ) ( 123.6 138.3 108.2 ) ( -40.4 -48.8 -78.9 ) W 0 0 0 1 1";
// The second axis is 0 -1 0, the floor's, which is the choice made in double precision. An axis
// pointing down z here would mean that the north wall had been chosen.
const std::string forty_five_valve =
    "( -69.9 161.2 131.1 ) ( 123.6 138.3 108.2 ) ( -40.4 -48.8 -78.9 ) W [ 1 0 0 0 ] [ 0 -1 0 0 "
    "] 0 1 1";
// Lines end with a bare LF and there is no map-version line, so the converted text below shows
// both being changed.
const std::string standard_map =
    "// Format: Standard\n{\n\"classname\" \"worldspawn\"\n{\n" + standard_face + "\n}\n}\n";
// Besides the new header and CR LF, a map-version line appears after the entity's last key and
// before its first brush. The blank line at the end comes from the source's final LF: what follows
// it counts as one more, empty line.
const std::string standard_map_converted = "// Format: Valve\r\n{\r\n\"classname\" "
                                           "\"worldspawn\"\r\n\"mapversion\" \"220\"\r\n{\r\n" +
                                           valve_face + "\r\n}\r\n}\r\n\r\n";
const std::string valve_map = "{\n\"mapversion\" \"220\"\n{\n" + valve_face + "\n}\n}\n";

// ASCII text as UTF-16, little-endian, with its byte-order mark.
std::string utf16(const std::string& text) {
    // Each character gives its own byte and then a zero high byte, which is right for ASCII only.
    // The zero is added as a char, because adding the literal "\0" would stop at its terminator
    // and append nothing.
    std::string out = "\xFF\xFE";
    for (const char c : text) {
        out += c;
        out += '\0';
    }
    return out;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

using ToValveProgram = scratch_folder_test;

TEST_F(ToValveProgram, ConvertsAStandardMapAndSaysWhichWay) {
    const std::string source = path("std.map");
    const std::string destination = path("wc out.map");
    // The 45-degree face stands on the fourth line, after the brace, the classname and the brush's
    // brace, hence the ":4:" expected in the warning. The plain face after it makes the note count
    // 1 of 2.
    write_file(source, "{\n\"classname\" \"worldspawn\"\n{\n" + forty_five_face + "\n" +
                           standard_face + "\n}\n}\n");
    const program_run run = run_program(program, {"--to-valve", source, destination});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_TRUE(contains(run.out, "     source map: " + source + "\ndestination map: " +
                                      destination + "\nconversion type: stdmap -> wc33\n\n"))
        << run.out;
    EXPECT_TRUE(contains(run.out, "mapfile written to " + destination + "\n")) << run.out;
    // The whole error text is compared, so the warning must come before the note and nothing else
    // may be printed.
    EXPECT_EQ(run.err, source +
                           ":4: warning: 45-degree face: its texture alignment depends on how the "
                           "compiler rounds its plane (entity 0, brush 0)\n" +
                           source +
                           ": note: 1 of 2 faces depend on the compiler (45-degree faces): written "
                           "as compilers that work in double precision show them\n");
    EXPECT_EQ(read_file(destination), "{\r\n\"classname\" \"worldspawn\"\r\n\"mapversion\" "
                                      "\"220\"\r\n{\r\n" +
                                          forty_five_valve + "\r\n" + valve_face +
                                          "\r\n}\r\n}\r\n\r\n");

    // Without the option, the same map is copied and said to be standard already.
    const program_run plain = run_program(program, {source, path("std out.map")});
    EXPECT_EQ(plain.exit_status, 0);
    EXPECT_TRUE(contains(plain.out, "conversion type: wc33 -> stdmap\n")) << plain.out;
    const std::string note = source + ": note: no face is in the Worldcraft 3.3 form: this is a "
                                      "standard map already (--to-valve converts it the other "
                                      "way)\n";
    // This has to stop the test: with a shorter text the subtraction below would wrap round and
    // substr would throw. Only the end is compared, so other messages may precede the note.
    ASSERT_GE(plain.err.size(), note.size());
    EXPECT_EQ(plain.err.substr(plain.err.size() - note.size()), note) << plain.err;
    EXPECT_FALSE(contains(run.err, "no face is in the Worldcraft 3.3 form"));
}

// Without the option the note comes only where standard faces are all there is.
// And the other way: a Worldcraft 3.3 map given with --to-valve says so.
TEST_F(ToValveProgram, TheStandardMapNoteOnlyWithoutWorldcraftFaces) {
    // In the table below the two flags are never both set. Each note needs faces of one form and
    // none of the other, so mixed maps and maps without a recognised face expect neither.
    struct note_case {
        const char* what;
        std::string map;
        bool noted;       // without the option
        bool valve_noted; // with it
    };
    const std::vector<note_case> cases = {
        {"standard faces only", standard_map, true, false},
        {"a standard face with Quake 2 numbers", "{\n{\n" + standard_face + " 0 8 0\n}\n}\n", true,
         false},
        {"faces in both forms", "{\n{\n" + standard_face + "\n" + valve_face + "\n}\n}\n", false,
         false},
        {"Worldcraft 3.3 faces only", valve_map, false, true},
        {"no face", "{\n\"classname\" \"worldspawn\"\n}\n", false, false},
        {"a line that is no face of either form", "{\n( 1 1 0 0 0 )\n}\n", false, false},
    };
    const std::string valve_note =
        ": note: no face is in the standard form: this is a Worldcraft 3.3 map already (without "
        "--to-valve it converts the other way)\n";
    const std::string note =
        ": note: no face is in the Worldcraft 3.3 form: this is a standard map "
        "already (--to-valve converts it the other way)\n";
    for (const note_case& c : cases) {
        const std::string source = path("in.map");
        write_file(source, c.map);
        // All cases share the same two paths, so the file from the case before must go first. On
        // the first pass there is nothing to remove, which fs::remove accepts without an error.
        fs::remove(path("out.map"));
        const program_run run = run_program(program, {source, path("out.map")});
        EXPECT_EQ(run.exit_status, 0) << c.what;
        const std::size_t at = run.err.find(note);
        EXPECT_EQ(at != std::string::npos, c.noted) << c.what << "\n" << run.err;
        if (c.noted) {
            // Last, after the warnings, and once.
            EXPECT_EQ(run.err.substr(run.err.size() - note.size() - source.size()), source + note)
                << c.what;
            // The search starts one character after the first match. Had there been no match, npos
            // + 1 wraps to 0 and the whole text is searched again, so this check adds no second
            // failure.
            EXPECT_EQ(run.err.find(note, at + 1), std::string::npos) << c.what;
        }
        // With the option it never comes.
        fs::remove(path("out.map"));
        // The removal just before this is needed because the plain run may leave a standard map in
        // out.map. With --to-valve such a file is taken as a second source or refused as a
        // destination, and the messages would then be about something else.
        const program_run valve = run_program(program, {"--to-valve", source, path("out.map")});
        EXPECT_EQ(valve.err.find(note), std::string::npos) << c.what;
        EXPECT_EQ(valve.err.find(source + valve_note) != std::string::npos, c.valve_noted)
            << c.what << "\n"
            << valve.err;
    }
}

// One path, several maps, a folder: the Worldcraft 3.3 maps go into
// "valve" beside their sources, as standard ones go into "standard".
TEST_F(ToValveProgram, EveryFormOfTheCommandLine) {
    fs::create_directories(dir / "maps");
    const std::string e1m1 = path("maps/e1m1.map");
    const std::string e1m2 = path("maps/e1m2.map");
    write_file(e1m1, standard_map);
    write_file(e1m2, standard_map);

    // With one path the program picks the destination itself. The "valve" folder is not there yet,
    // so this run also has to create it, and it must not create "standard" as well.
    const program_run one = run_program(program, {"--to-valve", e1m1});
    EXPECT_EQ(one.exit_status, 0) << one.err;
    EXPECT_EQ(one.err, "");
    EXPECT_EQ(read_file(path("maps/valve/e1m1.map")), standard_map_converted);
    EXPECT_FALSE(fs::exists(dir / "maps" / "standard"));
    // The folder is cleared so that the next run has to write e1m1.map again; otherwise the check
    // there could pass on the file left by this run.
    fs::remove_all(dir / "maps" / "valve");

    // Both name existing standard maps: neither is taken for the destination.
    const program_run both = run_program(program, {e1m1, "--to-valve", e1m2});
    EXPECT_EQ(both.exit_status, 0) << both.err;
    EXPECT_TRUE(contains(both.out, "2 maps converted, 0 failed")) << both.out;
    EXPECT_EQ(read_file(path("maps/valve/e1m1.map")), standard_map_converted);
    EXPECT_EQ(read_file(path("maps/valve/e1m2.map")), standard_map_converted);
    // The second source still holds its own text, which shows that it was read as a map to convert
    // and not overwritten as the destination.
    EXPECT_EQ(read_file(e1m2), standard_map);

    fs::create_directories(dir / "out");
    // The last argument is a folder that already exists, so both results go there under their
    // sources' file names and not into "valve".
    const program_run folder = run_program(program, {"--to-valve", e1m1, e1m2, path("out")});
    EXPECT_EQ(folder.exit_status, 0) << folder.err;
    EXPECT_EQ(read_file(path("out/e1m1.map")), standard_map_converted);
    EXPECT_EQ(read_file(path("out/e1m2.map")), standard_map_converted);

    const program_run help = run_program(program, {"--help"});
    EXPECT_TRUE(contains(help.out, "--to-valve")) << help.out;
}

// An existing standard map is never replaced by --to-valve: given after a
// map that is none, the arguments are most likely swapped. A Worldcraft 3.3
// map and anything else are replaced.
TEST_F(ToValveProgram, RefusesAStandardDestination) {
    // The source is a Worldcraft 3.3 map on purpose. With a standard source, two existing standard
    // maps would be taken as two sources, and no destination would be tested.
    const std::string source = path("in.map");
    write_file(source, valve_map);
    // The faces already in the Worldcraft 3.3 form are copied.
    const std::string converted =
        "{\r\n\"mapversion\" \"220\"\r\n{\r\n" + valve_face + "\r\n}\r\n}\r\n\r\n";
    struct destination_case {
        const char* what;
        std::string bytes;
        bool refused;
    };
    // Only the first 64 KiB, 65536 bytes, decide. 70000 line ends push the face wholly past that
    // limit. With 65526 line ends the face starts 10 bytes before the limit and is cut there, so
    // it does not count and the file is replaced. One Worldcraft 3.3 face beside a standard one
    // also allows the replacement.
    const std::vector<destination_case> cases = {
        {"a standard map", standard_map, true},
        {"an indented standard face with Quake 2 numbers",
         "{\r\n\t" + standard_face + " 0 8 0\r\n}\r\n", true},
        {"a standard map saved as UTF-16", utf16(standard_map), true},
        {"a standard face right after a byte-order mark", "\xEF\xBB\xBF" + standard_face + "\n",
         true},
        {"a Worldcraft 3.3 map", valve_map, false},
        {"faces in both forms", "{\n" + standard_face + "\n" + valve_face + "\n}\n", false},
        {"a standard face past the first 64 KiB", std::string(70000, '\n') + standard_face + "\n",
         false},
        {"a standard face that runs past the first 64 KiB",
         std::string(64 * 1024 - 10, '\n') + standard_face + "\n", false},
        {"no face", "{\n\"classname\" \"worldspawn\"\n}\n", false},
    };
    for (const destination_case& c : cases) {
        const std::string destination = path("out.map");
        // The destination is written afresh for each case, because a run that is not refused
        // replaces it.
        write_file(destination, c.bytes);
        const program_run run = run_program(program, {"--to-valve", source, destination});
        if (c.refused) {
            EXPECT_EQ(run.exit_status, 1) << c.what;
            EXPECT_TRUE(
                contains(run.out, "* ERROR: Destination is a standard map; it is not replaced.\n"))
                << c.what << "\n"
                << run.out;
            EXPECT_TRUE(contains(run.err, "facefold: " + destination + ": ")) << c.what;
            // A refusal must leave the file byte for byte as it was, also in UTF-16 or with a
            // byte-order mark.
            EXPECT_EQ(read_file(destination), c.bytes) << c.what;
        } else {
            EXPECT_EQ(run.exit_status, 0) << c.what << "\n" << run.out << run.err;
            EXPECT_EQ(read_file(destination), converted) << c.what;
        }
    }
    // Without the option a standard destination is replaced, as before.
    write_file(path("wc.map"), valve_map);
    write_file(path("std.map"), standard_map);
    const program_run back = run_program(program, {path("wc.map"), path("std.map")});
    EXPECT_EQ(back.exit_status, 0) << back.out;
    // The plain conversion drops the map-version line and writes the five texture numbers with six
    // decimals and a blank after the last one.
    EXPECT_EQ(read_file(path("std.map")),
              "{\r\n{\r\n( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 16.000000 -8.000000 0.000000 0.500000 "
              "2.000000 \r\n}\r\n}\r\n\r\n");
}

} // namespace
