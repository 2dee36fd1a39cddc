// The built program, run end to end: what it prints, its exit status and the
// files it leaves behind.
#include "scratch_folder.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// FACEFOLD_EXE has to be defined by the build as a string literal holding the path of the built
// program, which the tests run as a separate process.
const std::string program = FACEFOLD_EXE;

// Compared whole, so a change to one word or space of the program's help text has to be made here
// too. It begins right where after_banner cuts, with no blank line of its own before it.
const std::string usage =
    "  Usage: facefold wc33-map standard-map\n\n"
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
    "    --version         print the version\n";

// What the program prints before it opens either file: the tests of failed openings expect these
// lines too, followed by the error. The direction is fixed as wc33 to stdmap, so this does not fit
// a run with --to-valve. The blank line at the end lets the caller append completed() or an error
// text directly.
std::string echo(const std::string& source, const std::string& destination) {
    return "     source map: " + source + "\ndestination map: " + destination +
           "\nconversion type: wc33 -> stdmap\n\n";
}

// The output of a successful run after the echo lines. `ticks` is one unbroken row such as
// "10%....90%....", without a line end; when it is empty its line stays, so a blank line stands
// between "Converting..." and "done.".
std::string completed(const std::string& destination, const std::string& ticks) {
    return "Converting...\n" + ticks + "\ndone.\n\nmapfile written to " + destination + "\n\n";
}

// The banner carries the build date, so it is checked for its form and cut off.
std::string after_banner(const std::string& out) {
    // Static, so the pattern is compiled once for all calls. A day of one digit is padded with a
    // space, as __DATE__ gives it: "Jan  5 2026" matches with two spaces and not with one.
    static const std::regex banner(
        "\nfacefold v0\\.1 \\((Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
        "[ 123][0-9] [0-9]{4}\\)\nCopyright \\(c\\) 2026 the facefold authors\n\n");
    std::smatch m;
    // match_continuous ties the match to the first character; without it, stray output before the
    // banner would be skipped over and go unnoticed.
    if (!std::regex_search(out, m, banner, std::regex_constants::match_continuous)) {
        // ADD_FAILURE records the failure and goes on, and unlike FAIL it may stand in a function
        // that returns a value. Handing back the whole output lets the caller's comparison fail as
        // well and show what was printed.
        ADD_FAILURE() << "no banner at the start of:\n" << out;
        return out;
    }
    // The suffix only points into `out`; turning it into the returned string copies the text while
    // `out` still lives.
    return m.suffix();
}

// The fourth number in each bracket is a shift (16 and -8); rotation 45 and the scales 0.5 and 2
// follow. The axes themselves are not turned by 45 degrees, so a plain conversion counts this face
// among those that will look different.
const std::string wc_face = "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 1 0 0 16 ] [ 0 -1 0 -8 ] 45 0.5 2";
// The same face converted without --keep-alignment: the shifts move out of the brackets, the five
// numbers get six decimals, and a space ends the line. Expected outputs depend on that last space.
const std::string std_face =
    "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 16.000000 -8.000000 45.000000 0.500000 2.000000 ";
// 95 bytes long, and the tick rows of several tests rest on that. The second line ends with 19
// bytes counted (line ends left out), and 19 of 95 is exactly 20%, hence "20%....". After the
// other lines the percentage is 1, 21, 91, 92 and 93, which print nothing.
const std::string small_map = "{\n\"mapversion\" \"220\"\n{\n" + wc_face + "\n}\n}\n";
// The "mapversion" line is dropped and line ends become CR LF. The blank line at the end comes
// from the source ending in a line end: the empty text after it is written as one more line.
// Sources without a final line end give no such blank line.
const std::string small_map_converted = "{\r\n{\r\n" + std_face + "\r\n}\r\n}\r\n\r\n";

using Program = scratch_folder_test;

// A wrong count of paths must stop the run before a file is touched. The source is a real,
// convertible map, so the count alone can be the cause of the refusal.
TEST_F(Program, WrongArgumentCountsSayWhatIsWrongThenPrintTheUsage) {
    const std::string existing = path("in.map");
    write_file(existing, small_map);
    // `reason` is the start of standard error, not all of it: with -q the usage text comes after
    // it on the same stream.
    struct wrong {
        std::vector<std::string> arguments;
        std::string reason;
    };
    // An empty command line, then three paths whose last does not exist, then three whose last is
    // a plain file. In the third row -q is not counted as a path, and the file named three times
    // must come through unchanged.
    const wrong counts[] = {
        {{}, "facefold: no map given\n"},
        {{existing, path("a.map"), path("b.map")},
         "facefold: '" + path("b.map") +
             "' is not a folder: the last of three or more paths must be one\n"},
        {{"-q", existing, existing, existing},
         "facefold: '" + existing +
             "' is not a folder: the last of three or more paths must be one\n"},
    };
    for (const wrong& w : counts) {
        const program_run run = run_program(program, w.arguments);
        EXPECT_EQ(run.err.substr(0, w.reason.size()), w.reason);
        // With -q the usage follows on standard error; else on standard output.
        EXPECT_EQ(after_banner(w.arguments.empty() || w.arguments[0] != "-q"
                                   ? run.out
                                   : run.err.substr(w.reason.size())),
                  usage);
        // Status 2 marks a mistake on the command line; a conversion that fails gives 1, as the
        // later tests expect.
        EXPECT_EQ(run.exit_status, 2);
    }
    EXPECT_FALSE(fs::exists(path("a.map")));
    EXPECT_FALSE(fs::exists(path("b.map")));
    EXPECT_EQ(read_file(existing), small_map);
}

// End to end against a stored result. The destination has a space in its name, so the path must
// reach the program as one argument. Faces that will look different are worth a note on standard
// error, not a failure: the status is still 0.
TEST_F(Program, ConvertsTheExampleMap) {
    const std::string source = FACEFOLD_SOURCE_DIR "/examples/room.map";
    const std::string destination = path("room standard.map");
    const program_run run = run_program(program, {source, destination});
    EXPECT_EQ(after_banner(run.out),
              echo(source, destination) +
                  completed(destination,
                            "10%....20%....30%....40%....50%....60%....70%....80%....90%...."));
    EXPECT_EQ(run.err, source +
                           ": note: 8 of 36 faces will look different: the standard format has no "
                           "texture axes (--keep-alignment keeps 8 of them)\n");
    EXPECT_EQ(run.exit_status, 0);
    // The whole file is compared, so a deliberate change of the output format needs
    // tests/room_standard.map changed with it, and a change to the example map needs both that
    // file and the face counts above.
    EXPECT_EQ(read_file(destination), read_file(FACEFOLD_SOURCE_DIR "/tests/room_standard.map"));
}

// The old content is far longer than the result, so the comparison would show a tail of x's if the
// file were overwritten without being cut to its new length.
TEST_F(Program, OverwritesAnExistingDestination) {
    write_file(path("in.map"), small_map);
    write_file(path("out.map"), std::string(100000, 'x'));
    const program_run run = run_program(program, {path("in.map"), path("out.map")});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(read_file(path("out.map")), small_map_converted);
}

TEST_F(Program, WarningsGoToStandardErrorAfterCompletion) {
    const std::string source = path("w.map");
    // The suffix s at the end covers all the joined literals and keeps the NUL between b and c; as
    // a plain C string the text would stop there and the last lines would never reach the file.
    write_file(source, "// Format: Valve\n{\n( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 16 -8 45 0.5 2\n" +
                           wc_face +
                           " 0 8\n\"a\" \"b\0c\"\n}\x1A"
                           "trailing"s);
    const std::string destination = path("w out.map");
    // The ticks can be traced: the source has 158 bytes. The first line brings the count to 16, or
    // 10%; the second leaves it at 10%, which is not printed twice. The third gives 63, or 39.9%,
    // cut to 39 and not printed, and the fourth 134, or 84%. The fifth gives 143, or 90%, with the
    // text dropped after the NUL counted too.
    const program_run run = run_program(program, {source, destination});
    EXPECT_EQ(after_banner(run.out),
              echo(source, destination) + completed(destination, "10%....90%...."));
    EXPECT_EQ(run.err, source +
                           ":3: warning: face line not in Worldcraft 3.3 form, copied unchanged\n" +
                           source + ":4: warning: text after the V scale dropped\n" + source +
                           ":5: warning: NUL byte, rest of line dropped\n" + source +
                           ":6: warning: data after end-of-file byte 0x1A ignored\n" + source +
                           ": note: 1 of 1 faces will look different: the standard format has no "
                           "texture axes (--keep-alignment keeps 1 of them)\n");
    EXPECT_EQ(run.exit_status, 0);
    // The "// Format:" comment is rewritten to name the new format. Both the extra "0 8" and what
    // follows the NUL, closing quote included, are gone.
    EXPECT_EQ(read_file(destination),
              "// Format: Standard\r\n{\r\n( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 16 -8 45 0.5 2\r\n" +
                  std_face + "\r\n\"a\" \"b\r\n}\r\n");
}

// The same three faces are converted in both modes. The first has axes that agree with its
// rotation of 0, the second has its V axis turned the other way, and the third has axes that are
// not at right angles (their product is 0.6).
TEST_F(Program, KeepAlignmentFitsWhatTheAxesShowed) {
    const std::string source = path("k.map");
    write_file(source, "{\n\"mapversion\" \"220\"\n"
                       "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 1 0 0 16 ] [ 0 -1 0 -8 ] 0 0.5 2\n"
                       "( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) W [ 1 0 0 0 ] [ 0 1 0 0 ] 0 1 1 0 8 0\n"
                       "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 1 0 0 0 ] [ 0.6 -0.8 0 4 ] 0 1 1\n}\n");
    const std::string destination = path("k out.map");

    // Without the option the numbers are copied and the directions of the axes ignored, so the
    // second and third faces change their look. The note offers the option for one of them, since
    // no standard alignment can hold the sheared one.
    const program_run plain = run_program(program, {source, destination});
    EXPECT_EQ(plain.exit_status, 0);
    EXPECT_EQ(plain.err, source + ": note: 2 of 3 faces will look different: the standard format "
                                  "has no texture axes (--keep-alignment keeps 1 of them)\n");
    EXPECT_EQ(read_file(destination),
              "{\r\n( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 16.000000 -8.000000 0.000000 0.500000 2.000000 "
              "\r\n( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) W 0.000000 0.000000 0.000000 1.000000 1.000000 0 "
              "8 0 \r\n( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 0.000000 4.000000 0.000000 1.000000 "
              "1.000000 \r\n}\r\n\r\n");

    // Writes over the result of the plain run. Fitted numbers come out in short form, 16 rather
    // than 16.000000. The sheared V axis keeps only its part of 0.8 across the U axis, so its
    // scale becomes 1 / 0.8 = 1.25.
    const program_run kept = run_program(program, {"--keep-alignment", source, destination});
    EXPECT_EQ(kept.exit_status, 0);
    EXPECT_EQ(after_banner(kept.out), echo(source, destination) + completed(destination, ""));
    EXPECT_EQ(kept.err,
              source + ":5: warning: texture axes sheared, nearest standard alignment written\n" +
                  source +
                  ": note: 1 of 3 faces will look different: the standard format cannot hold "
                  "their texture alignment\n");
    // Kept as given; mirrored on the ceiling, so a negative scale; sheared,
    // so s exact and t at its size along the one direction left to it.
    EXPECT_EQ(read_file(destination), "{\r\n( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 16 -8 0 0.5 2 \r\n"
                                      "( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) W 0 0 0 1 -1 0 8 0 \r\n"
                                      "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 0 4 0 1 1.25 \r\n}\r\n\r\n");
}

// A wall at 45 degrees whose base plane a compiler in single precision
// takes on the other axes, and a face whose U axis is its normal: neither
// looks in every compiler as it did, and the notes say so in both modes.
TEST_F(Program, FacesNoAlignmentShowsAlikeAreNamed) {
    // Both x and y grow by 40.83 between the first two points, so the wall is at exactly 45
    // degrees in decimal. Those coordinates have no exact binary form, and rounding decides which
    // axis of the normal comes out larger.
    const std::string wall = "( -2464.83 -1088 -15 ) ( -2424 -1047.17 -15 ) ( -2464.83 -1088 -14 ) "
                             "CLOUD [ 0 1 0 -40 ] [ 0 0 -1 -46 ] 0 1 1\n";
    // All three points have x = 8, so the normal runs along x, and so does the U axis [ 1 0 0 ].
    // Across the face the texture does not vary along U at all.
    const std::string stripe = "( 8 115 -1 ) ( 8 23 -1 ) ( 8 23 0 ) ROOF [ 1 0 0 -8 ] "
                               "[ 0 -1 0 23.9999 ] 0 1 0.958333\n";
    const std::string source = path("45.map");
    const std::string destination = path("45 out.map");
    const std::string depends =
        ":2: warning: 45-degree face: its texture alignment depends on how the compiler rounds "
        "its plane\n";
    write_file(source, "{\n" + wall + stripe + "}\n");
    // The wall is counted apart, under "1 more", and not among the faces that will look different;
    // that one is the stripe. No hint at --keep-alignment follows the note, because the option
    // would keep neither face.
    const program_run plain = run_program(program, {source, destination});
    EXPECT_EQ(plain.err, source + depends + source +
                             ": note: 1 of 2 faces will look different: the standard format has "
                             "no texture axes; 1 more depend on the compiler (45-degree faces)\n");
    const program_run kept = run_program(program, {"--keep-alignment", source, destination});
    EXPECT_EQ(kept.err,
              source + depends + source +
                  ":3: warning: texture axis lies along the face normal, written as it stands\n" +
                  source +
                  ": note: 1 of 2 faces will look different: the standard format cannot hold "
                  "their texture alignment; 1 more depend on the compiler (45-degree faces)\n");
    // Both keep their own numbers: the wall looks the same on the base plane
    // chosen in double precision, and no alignment holds the stripe.
    EXPECT_EQ(read_file(destination),
              "{\r\n( -2464.83 -1088 -15 ) ( -2424 -1047.17 -15 ) ( -2464.83 -1088 -14 ) CLOUD -40 "
              "-46 0 1 1 \r\n( 8 115 -1 ) ( 8 23 -1 ) ( 8 23 0 ) ROOF -8 23.9999 0 1 0.958333 "
              "\r\n}\r\n\r\n");
    // The note also where no face looks different.
    write_file(source, "{\n" + wall + "}\n");
    EXPECT_EQ(run_program(program, {source, destination}).err,
              source + depends + source +
                  ": note: 0 of 1 faces will look different: the standard format has no texture "
                  "axes; 1 more depend on the compiler (45-degree faces)\n");
}

// Each warning about a face names its entity and brush, counted from 0 as
// editors number them, a patch among the brushes; a warning about a line
// in no brush names none.
TEST_F(Program, WarningsNameTheEntityAndBrushOfTheirFace) {
    const std::string source = path("brushes.map");
    write_file(source,
               "// Format: Valve\n{\n\"classname\" \"worldspawn\"\n\"mapversion\" \"220\"\n{\n"
               "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1\n"
               "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 16 -8 0 1 1\n"
               "}\n{\npatchDef2\n{\nW\n( 3 3 0 0 0 )\n}\n}\n}\n"
               "{\n\"classname\" \"func_wall\"\n\"wad\" \"a\0b\"\n{\n"s +
                   "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 1 0 0 0 ] [ 0.6 -0.8 0 4 ] 0 1 1\n"
                   "( 8 115 -1 ) ( 8 23 -1 ) ( 8 23 0 ) ROOF [ 1 0 0 -8 ] [ 0 -1 0 23.9999 ] 0 1 "
                   "0.958333\n}\n{\n"
                   "( -2464.83 -1088 -15 ) ( -2424 -1047.17 -15 ) ( -2464.83 -1088 -14 ) CLOUD "
                   "[ 0 1 0 -40 ] [ 0 0 -1 -46 ] 0 1 1\n" +
                   wc_face + " 0 8\n}\n}\n");
    const program_run run = run_program(program, {"--keep-alignment", source, path("out.map")});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err,
              source +
                  ":7: warning: face line not in Worldcraft 3.3 form, copied unchanged (entity 0, "
                  "brush 0)\n" +
                  source +
                  ":13: warning: face line not in Worldcraft 3.3 form, copied unchanged (entity 0, "
                  "brush 1)\n" +
                  source + ":19: warning: NUL byte, rest of line dropped\n" + source +
                  ":21: warning: texture axes sheared, nearest standard alignment written (entity "
                  "1, brush 0)\n" +
                  source +
                  ":22: warning: texture axis lies along the face normal, written as it stands "
                  "(entity 1, brush 0)\n" +
                  source +
                  ":25: warning: 45-degree face: its texture alignment depends on how the compiler "
                  "rounds its plane (entity 1, brush 1)\n" +
                  source + ":26: warning: text after the V scale dropped (entity 1, brush 1)\n" +
                  source +
                  ": note: 2 of 5 faces will look different: the standard format cannot hold "
                  "their texture alignment; 1 more depend on the compiler (45-degree faces)\n");
}

// The map's structure: a brace after a face is kept, a brush on one line is
// copied and counted, and a map cut short is told. Warnings only: the map
// is written and the run succeeds.
TEST_F(Program, BracesOutsideTheirOwnLinesAndAMapCutShort) {
    const std::string source = path("cut.map");
    // A face that is in standard form already, so it is warned about and copied, and does not
    // enter the count of faces in the note.
    const std::string quake_face = "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 16 -8 45 0.5 2";
    write_file(source, "{\n\"classname\" \"worldspawn\"\n{\n" + wc_face + " }\n{ " + wc_face +
                           " }\n{\n" + quake_face + "\n}\n}\n}\n{\n\"classname\" \"light\"");
    // With -q standard output stays empty, banner and echo included, while warnings and notes
    // still come on standard error.
    const program_run run = run_program(program, {"-q", source, path("out.map")});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, "");
    // Holds the path and a colon, the start shared by the warnings below; the line number follows
    // it.
    const std::string warning = source + ":";
    EXPECT_EQ(run.err,
              warning + "4: warning: brace after the face kept (entity 0, brush 0)\n" + warning +
                  "5: warning: brush on one line, copied unchanged: put each face on a line of "
                  "its own (entity 0, brush 1)\n" +
                  warning +
                  "7: warning: face line not in Worldcraft 3.3 form, copied unchanged (entity 0, "
                  "brush 2)\n" +
                  warning + "10: warning: closing brace with no block open\n" + warning +
                  "12: warning: the map ends inside an entity (1 block not closed): the source "
                  "may be cut short (entity 1)\n" +
                  source +
                  ": note: 1 of 1 faces will look different: the standard format has no texture "
                  "axes (--keep-alignment keeps 1 of them)\n");
    // The kept brace stands right after the space that ends a converted face. The one-line brush
    // keeps its bracketed axes, and the stray brace is written as it was.
    EXPECT_EQ(read_file(path("out.map")),
              "{\r\n\"classname\" \"worldspawn\"\r\n{\r\n" + std_face + "}\r\n{ " + wc_face +
                  " }\r\n{\r\n" + quake_face +
                  "\r\n}\r\n}\r\n}\r\n{\r\n\"classname\" \"light\"\r\n");
}

// The misspelt option must not be taken for a path or passed over. Both paths would make a good
// run, so the option alone stops it. Without -q the reason goes to standard error and the usage to
// standard output.
TEST_F(Program, UnknownOptionPrintsTheUsage) {
    write_file(path("in.map"), small_map);
    const program_run run =
        run_program(program, {"--keep-alignmnt", path("in.map"), path("o.map")});
    EXPECT_EQ(after_banner(run.out), usage);
    EXPECT_EQ(run.err, "facefold: unrecognized option '--keep-alignmnt'\n");
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_FALSE(fs::exists(path("o.map")));
}

// Indented entities, fractional and exponent points, and a real beyond
// single precision, as editors other than Worldcraft write them.
TEST_F(Program, FaceLinesAsOtherEditorsWriteThem) {
    const std::string source = path("editors.map");
    write_file(source, "{\n  \"mapversion\" \"220\"\n  {\n"
                       "  ( -23.42562584220408 0.5 1e3 ) ( 0 1 0 ) ( 1 0 0 ) {BLUE [ 1 0 0 0 ] "
                       "[ 0 -1 0 0 ] 0 6.12303e-017 1 \n"
                       "\t( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 1 0 0 1e39 ] [ 0 -1 0 0 ] 0 1 1\n"
                       "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 1 1e39 0 0 ] [ 0 -1 0 0 ] 0 1 1\n"
                       "  }\n}");
    const program_run run = run_program(program, {source, path("out.map")});
    EXPECT_EQ(run.exit_status, 0);
    // A scale of 6.12303e-017 is written as 0, which compilers read as 1.
    EXPECT_EQ(run.err,
              source +
                  ":5: warning: face line not in Worldcraft 3.3 form, copied unchanged (entity 0, "
                  "brush 0)\n" +
                  source +
                  ":6: warning: face line not in Worldcraft 3.3 form, copied unchanged (entity 0, "
                  "brush 0)\n" +
                  source +
                  ": note: 1 of 1 faces will look different: the standard format has no texture "
                  "axes\n");
    EXPECT_EQ(read_file(path("out.map")),
              "{\r\n  {\r\n"
              "  ( -23.42562584220408 0.5 1000 ) ( 0 1 0 ) ( 1 0 0 ) {BLUE 0.000000 0.000000 "
              "0.000000 0.000000 1.000000 \r\n"
              "\t( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 1 0 0 1e39 ] [ 0 -1 0 0 ] 0 1 1\r\n"
              "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 1 1e39 0 0 ] [ 0 -1 0 0 ] 0 1 1\r\n"
              "  }\r\n}\r\n");
}

// Thirteen faces are three more than the ten warnings shown by default. They stand outside any
// entity, so the warnings end without an entity and brush.
TEST_F(Program, ShowsTenWarningsAndCountsTheRest) {
    std::string map;
    for (int i = 0; i < 13; ++i) {
        map += "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 16 -8 45 0.5 2\n";
    }
    write_file(path("in.map"), map);
    const std::string source = path("in.map");
    // --all-warnings, anywhere among the paths, shows all thirteen and no count.
    for (const bool all : {false, true}) {
        // The option stands between the two paths here, which also checks that it is not read as
        // the destination.
        const program_run run =
            all ? run_program(program, {source, "--all-warnings", path("out.map")})
                : run_program(program, {source, path("out.map")});
        std::string expected;
        // Line numbers in warnings start at 1. The default run stops at 10, and the count line
        // then stands for 11 to 13.
        for (int line = 1; line <= (all ? 13 : 10); ++line) {
            expected += source + ":" + std::to_string(line) +
                        ": warning: face line not in Worldcraft 3.3 form, copied unchanged\n";
        }
        if (!all) {
            expected += source + ": warning: 3 more warnings not shown\n";
        }
        // Every face is a standard one: the map is one already.
        expected += source +
                    ": note: no face is in the Worldcraft 3.3 form: this is a standard map "
                    "already (--to-valve converts it the other way)\n";
        // `all` is printed with a failure to tell which of the two runs it was.
        EXPECT_EQ(run.err, expected) << all;
        EXPECT_EQ(run.exit_status, 0);
    }
}

// `ticks` is the row expected between "Converting..." and "done.". A tick appears after a line
// when the bytes read so far, line ends left out, are a multiple of ten percent of the file's
// size, fractions cut off.
struct tick_case {
    const char* what;
    std::string source;
    std::string ticks;
};

TEST_F(Program, TickRows) {
    const std::vector<tick_case> cases = {
        {"one line without line end reaches 100", "abc", "100%...."},
        {"line ends are not counted",
         [] {
             // Eight lines of 4 characters and a line end make 40 bytes. Each line adds 4 of 40,
             // or 10%, and since the 8 line ends count in the size only, the row stops at 80%.
             std::string s;
             for (int i = 0; i < 8; ++i) {
                 s += "aaaa\n";
             }
             return s;
         }(),
         "10%....20%....30%....40%....50%....60%....70%....80%...."},
        {"what follows 0x1A counts in the size only",
         [] {
             // With the byte 0x1A and nine more the size is 50, so the lines reach 8, 16, 24, 32,
             // 40, 48, 56 and 64%. Only 40 is a multiple of ten.
             std::string s;
             for (int i = 0; i < 8; ++i) {
                 s += "aaaa\n";
             }
             // Two literals, because a hex escape takes in all the hex digits after it:
             // "\x1A123456789" in one piece would be a single number too large for a char.
             return s + "\x1A"
                        "123456789";
         }(),
         "40%...."},
        {"empty lines leave the percentage at 0", "\n\n\r\n\n", ""},
    };
    for (const tick_case& c : cases) {
        write_file(path("in.map"), c.source);
        const program_run run = run_program(program, {path("in.map"), path("out.map")});
        EXPECT_EQ(after_banner(run.out),
                  echo(path("in.map"), path("out.map")) + completed(path("out.map"), c.ticks))
            << c.what;
        EXPECT_EQ(run.exit_status, 0) << c.what;
    }
}

// One row for a file that cannot be opened. The loop looks for the word "source" in `message` to
// know which path the reason must name, so a message about the destination must not contain that
// word. `reason` is compared outside Windows only.
struct failure_case {
    const char* what;
    std::string source; // relative names are made in the test's folder
    std::string destination;
    std::string message; // what follows the echo lines
    std::string reason;  // the system's words, as the C library on Linux gives them
};

TEST_F(Program, OpeningFailuresAreReportedAndTouchNothing) {
    write_file(path("in.map"), small_map);
    fs::create_directories(path("folder"));
    // The third row shows that missing folders on the way to a named destination are not made. The
    // fourth uses a plain file as a folder, which the system reports differently from a missing
    // one.
    const std::vector<failure_case> cases = {
        {"missing source", "missing.map", "out1.map", "* ERROR: Unable to open source file\n",
         "No such file or directory"},
        {"source is a folder", "folder", "out2.map", "* ERROR: Unable to open source file\n",
         "Is a directory"},
        {"destination in a missing folder", "in.map", "no/such/out.map",
         "* ERROR: Unable to open destination file.\n", "No such file or directory"},
        {"destination under a file", "in.map", "in.map/out.map",
         "* ERROR: Unable to open destination file.\n", "Not a directory"},
    };
    for (const failure_case& c : cases) {
        const std::string source = path(c.source);
        const std::string destination = path(c.destination);
        const program_run run = run_program(program, {source, destination});
        EXPECT_EQ(after_banner(run.out), echo(source, destination) + c.message) << c.what;
        // The reason follows, naming the file it is about.
        const std::string about =
            c.message.find("source") != std::string::npos ? source : destination;
#ifdef _WIN32
        // rfind with position 0 asks whether the text starts with the prefix. The system's wording
        // after it is not compared here.
        EXPECT_EQ(run.err.rfind("facefold: " + about + ": ", 0), 0u) << c.what << run.err;
#else
        EXPECT_EQ(run.err, "facefold: " + about + ": " + c.reason + "\n") << c.what;
#endif
        EXPECT_EQ(run.exit_status, 1) << c.what;
    }
    // A source that fails to open must not leave an empty destination behind.
    EXPECT_FALSE(fs::exists(path("out1.map")));
    EXPECT_FALSE(fs::exists(path("out2.map")));
    EXPECT_TRUE(fs::is_directory(path("folder")));
    EXPECT_EQ(read_file(path("in.map")), small_map);
}

// The destination exists beforehand with known content, so emptying it before the source is found
// to be empty would show.
TEST_F(Program, EmptySourceLeavesTheDestinationAsItWas) {
    write_file(path("empty.map"), "");
    write_file(path("out.map"), "old content");
    const program_run run = run_program(program, {path("empty.map"), path("out.map")});
    EXPECT_EQ(after_banner(run.out),
              echo(path("empty.map"), path("out.map")) + "* ERROR: Source file is empty.\n");
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(read_file(path("out.map")), "old content");
    // Two entries are the two files written above: the run must leave no other file beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

// Runs a pair of paths that lead to one file and checks that the run fails with the source
// unchanged. The content is read before the run, because afterwards there would be nothing to
// compare with. The destination is printed with each failure, as it is what varies between calls.
void expect_refusal(const std::string& source, const std::string& destination) {
    const std::string before = read_file(source);
    const program_run run = run_program(program, {source, destination});
    EXPECT_EQ(after_banner(run.out),
              echo(source, destination) + "* ERROR: Source and destination are the same file.\n")
        << destination;
    EXPECT_EQ(run.exit_status, 1) << destination;
    EXPECT_EQ(read_file(source), before) << destination;
}

TEST_F(Program, RefusesToWriteOverTheSource) {
    const std::string source = path("in.map");
    write_file(source, small_map);
    // A second name for the same file. Comparing paths, even after tidying them, cannot reveal it;
    // the program has to compare the files themselves.
    fs::create_hard_link(utf8_path(source), utf8_path(path("hard.map")));
    // Needed for the path through "folder/..": on POSIX systems it leads nowhere unless the folder
    // exists.
    fs::create_directories(utf8_path(path("folder")));
    // Compiles up to C++17, where u8string gives a std::string; from C++20 it gives a
    // std::u8string, which does not convert.
    const std::string d = dir.u8string();
    for (const std::string& destination :
         {source, d + "/./in.map", d + "//folder/../in.map", path("hard.map")}) {
        expect_refusal(source, destination);
    }
}

// Tried in both directions, with the link as destination and then as source; writing through
// either would destroy the one file there is.
TEST_F(Program, RefusesToWriteOverTheSourceThroughASymbolicLink) {
    SKIP_ON_WINDOWS("symbolic links need a privilege that test machines lack");
    const std::string source = path("in.map");
    write_file(source, small_map);
    fs::create_symlink(utf8_path(source), utf8_path(path("soft.map")));
    expect_refusal(source, path("soft.map"));
    // Reading through the link is still reading the same file.
    expect_refusal(path("soft.map"), source);
}

TEST_F(Program, WriteFailureIsNoSuccess) {
    SKIP_ON_WINDOWS("no device that is always full, like /dev/full");
    write_file(path("in.map"), small_map);
    // On Linux /dev/full can be opened, but writing to it fails as on a full disk. The run
    // therefore gets past the opening checks and prints ticks before it fails, and must then
    // report neither "done." nor status 0.
    const program_run run = run_program(program, {path("in.map"), "/dev/full"});
    // The error ends the row of ticks before it.
    EXPECT_EQ(after_banner(run.out), echo(path("in.map"), "/dev/full") +
                                         "Converting...\n20%....\n" +
                                         "* ERROR: Unable to write destination file.\n");
    EXPECT_EQ(run.exit_status, 1);
}

// é, ß and a CJK word, written as UTF-8 bytes.
TEST_F(Program, NamesInAnyScript) {
    // In these literals each escape is followed by another escape, a space, a dot or a t. A digit
    // or a letter from a to f there would be read as part of the escape.
    const std::string source = path("Kar\xc3\xa9 \xc3\x9f\xe5\x9c\xb0\xe5\x9b\xbe.map");
    const std::string destination = path("\xc3\xa9t\xc3\xa9 \xe5\x9c\xb0\xe5\x9b\xbe.map");
    write_file(source, small_map);
    const program_run run = run_program(program, {source, destination});
    // The paths must be echoed byte for byte as they were passed. The single tick depends on the
    // content of the map alone, not on the names.
    EXPECT_EQ(after_banner(run.out), echo(source, destination) + completed(destination, "20%...."));
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(read_file(destination), small_map_converted);
}

// The device opens without error and ends at once, so the run gets as far as an empty file does
// and gives the same message, not a failure to open.
TEST_F(Program, NullDeviceIsAnEmptySource) {
#ifdef _WIN32
    const std::string null_device = "NUL";
#else
    const std::string null_device = "/dev/null";
#endif
    const program_run run = run_program(program, {null_device, path("out.map")});
    EXPECT_EQ(after_banner(run.out),
              echo(null_device, path("out.map")) + "* ERROR: Source file is empty.\n");
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(read_file(path("out.map")), "");
}

#ifndef _WIN32
// Feeds `data` through a named pipe while the program reads it.
program_run run_with_pipe(const std::string& fifo, const std::string& data,
                          const std::string& destination) {
    // The pipe has to exist before the writer starts: otherwise the ofstream would create a plain
    // file under that name.
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a pipe for writing waits until something opens it for reading, so this cannot be
    // done in the test's own thread before the program is started. Closing the stream at the end
    // of the statement is what gives the program its end of file.
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << data; });
    program_run run = run_program(program, {fifo, destination});
    // A std::thread destroyed before it is joined ends the whole process, and the lambda refers to
    // this function's parameters. The program must open the pipe for this to return, as the writer
    // waits for a reader.
    writer.join();
    return run;
}
#endif

TEST_F(Program, ReadsPipesToTheirEnd) {
    SKIP_ON_WINDOWS("named pipes are made differently there");
#ifndef _WIN32
    std::string big;
    // Stops at 31579 copies of 95 bytes, 3000005 in all: far more than a pipe holds at once by
    // default, so the program has to read on as the data arrives.
    while (big.size() < 3'000'000) {
        big += small_map;
    }
    std::string expected;
    for (std::size_t i = 0; i < big.size() / small_map.size(); ++i) {
        // Each converted copy ends with the blank line that stands for the text after the last
        // line end. In the joined map that text is the start of the next copy, so its 2 bytes are
        // cut here and added once after the loop.
        expected += small_map_converted.substr(0, small_map_converted.size() - 2);
    }
    expected += "\r\n";
    const program_run run = run_with_pipe(path("pipe"), big, path("out.map"));
    // A pipe has no size to count against: no ticks.
    EXPECT_EQ(after_banner(run.out),
              echo(path("pipe"), path("out.map")) + completed(path("out.map"), ""));
    EXPECT_EQ(run.exit_status, 0);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two texts of about three
    // megabytes.
    EXPECT_TRUE(read_file(path("out.map")) == expected);
#endif
}

TEST_F(Program, EmptyPipeIsAnEmptySource) {
    SKIP_ON_WINDOWS("named pipes are made differently there");
#ifndef _WIN32
    // The writer opens and closes the pipe without sending a byte. As a pipe tells no size
    // beforehand, that it is empty shows only when reading meets the end.
    const program_run run = run_with_pipe(path("pipe"), "", path("out.map"));
    EXPECT_EQ(after_banner(run.out),
              echo(path("pipe"), path("out.map")) + "* ERROR: Source file is empty.\n");
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(read_file(path("out.map")), "");
#endif
}

TEST_F(Program, ConvertsARealMap) {
    const std::string source = FACEFOLD_SHARED_MAPS "/valve220/tb_hl.map";
    // The map lies outside the project, so its absence skips the test instead of failing it.
    if (!fs::exists(source)) {
        GTEST_SKIP() << "the real maps are not beside the project: " << source;
    }
    const program_run run = run_program(program, {source, path("hl.map")});
    EXPECT_EQ(after_banner(run.out), echo(source, path("hl.map")) +
                                         completed(path("hl.map"), "10%....60%....70%....90%...."));
    // Nothing on standard error means that no line was copied with a warning and no face was
    // counted as looking different. The converted file itself is not compared.
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exit_status, 0);
}

} // namespace
