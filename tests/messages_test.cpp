// Where the program's messages go and in what order: never into the map,
// each error after the lines it belongs to, one line for each warning.
#include "console_text.hpp"
#include "scratch_folder.hpp"
#include "shell_script.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

#ifndef _WIN32

const std::string program = FACEFOLD_EXE;

const std::string wc_face = "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 1 0 0 16 ] [ 0 -1 0 -8 ] 0 1 1";
const std::string wc_map = "{\n\"mapversion\" \"220\"\n{\n" + wc_face + "\n}\n}\n";
const std::string converted = "{\r\n{\r\n( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 16.000000 -8.000000 "
                              "0.000000 1.000000 1.000000 \r\n}\r\n}\r\n\r\n";

using Messages = scratch_folder_test;

// An error names the file it is about, as the user typed it.
TEST_F(Messages, AnErrorNamesTheFileItConcerns) {
    write_file(path("room.map"), wc_map);
    const program_run same = run_script(dir, "\"$FACEFOLD\" -q room.map ./room.map");
    EXPECT_EQ(same.exit_status, 1);
    EXPECT_EQ(same.err, "* ERROR: Source and destination are the same file.\n"
                        "facefold: room.map: source and destination are the same file\n");
    EXPECT_EQ(read_file(path("room.map")), wc_map);
#ifdef __linux__
    // Its own memory at address 0 is a file that opens and fails its first read.
    const program_run unread = run_program(program, {"-q", "/proc/self/mem", path("out.map")});
    EXPECT_EQ(unread.exit_status, 1);
    EXPECT_EQ(unread.err, "* ERROR: Unable to read source file.\n"
                          "facefold: /proc/self/mem: Input/output error\n");
    EXPECT_FALSE(std::filesystem::exists(path("out.map")));
#endif
}

// Warnings printed as they come break the row of ticks once: the next
// warning follows on the next line, in the log of both streams.
TEST_F(Messages, EveryWarningOnALineOfItsOwn) {
    const std::string bad = "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 1 2 3 4 5\n";
    std::string faces;
    for (int i = 0; i < 300; ++i) {
        faces += wc_face + "\n";
    }
    write_file(path("mid.map"),
               "{\n\"mapversion\" \"220\"\n{\n" + faces + bad + bad + faces + "}\n}\n");
    const program_run run =
        run_script(dir, "\"$FACEFOLD\" --all-warnings mid.map mid.out > log 2>&1");
    EXPECT_EQ(run.exit_status, 0);
    const std::string warning = ": warning: face line not in Worldcraft 3.3 form, copied "
                                "unchanged (entity 0, brush 0)\n";
    EXPECT_EQ(without_banner(read_file(path("log"))),
              echo("mid.map", "mid.out") + "Converting...\n10%....20%....30%....40%....\n" +
                  "mid.map:304" + warning + "mid.map:305" + warning +
                  "50%....60%....70%....80%....90%....\ndone.\n\nmapfile written to mid.out\n\n");
}

// Standard output and error in one file, as `> log 2>&1` makes them: the
// error comes after the lines about its map, and its reason after it.
TEST_F(Messages, AJoinedLogKeepsTheOrderOfWhatHappened) {
    write_file(path("empty.map"), "");
    struct failing {
        const char* source;
        std::string lines;
    };
    const failing cases[] = {
        {"missing.map", "* ERROR: Unable to open source file\n"
                        "facefold: missing.map: No such file or directory\n"},
        {"empty.map", "* ERROR: Source file is empty.\n"
                      "facefold: empty.map: source file is empty\n"},
    };
    for (const failing& c : cases) {
        const program_run run =
            run_script(dir, "\"$FACEFOLD\" \"$1\" out.map > log 2>&1; echo $?", {c.source});
        EXPECT_EQ(run.out, "1\n") << c.source;
        EXPECT_EQ(without_banner(read_file(path("log"))), echo(c.source, "out.map") + c.lines)
            << c.source;
    }
}

// The map alone reaches the file that takes it, even through standard
// output sharing it; a closed standard output shows nothing elsewhere.
TEST_F(Messages, NoMessageGoesIntoTheMap) {
    write_file(path("in.map"), wc_map);
    write_file(path("out.map"), "");
    const program_run shared =
        run_script(dir, "\"$FACEFOLD\" in.map /dev/stdin 0<> out.map 1>&0 2> err.txt");
    EXPECT_EQ(shared.exit_status, 0) << shared.err;
    EXPECT_EQ(read_file(path("out.map")), converted);
    const std::string moved = without_banner(read_file(path("err.txt")));
    EXPECT_EQ(moved.substr(0, moved.find("Converting")), echo("in.map", "/dev/stdin"));

    const program_run closed = run_script(dir, "\"$FACEFOLD\" in.map new.map >&- 2> err.txt");
    EXPECT_EQ(closed.exit_status, 0) << closed.err;
    EXPECT_EQ(read_file(path("new.map")), converted);
    EXPECT_EQ(read_file(path("err.txt")), "");
}

#endif

} // namespace
