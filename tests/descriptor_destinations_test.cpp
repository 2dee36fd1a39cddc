// Destinations that are open descriptors of the shell, and the descriptors
// the program itself holds while it writes.
#include "scratch_folder.hpp"
#include "shell_script.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

#ifndef _WIN32

const std::string wc_face = "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 1 0 0 16 ] [ 0 -1 0 -8 ] 0 1 1";
const std::string wc_map = "{\n\"mapversion\" \"220\"\n{\n" + wc_face + "\n}\n}\n";
const std::string converted = "{\r\n{\r\n( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 16.000000 -8.000000 "
                              "0.000000 1.000000 1.000000 \r\n}\r\n}\r\n\r\n";

using DescriptorDestinations = scratch_folder_test;

// What lies at the descriptor's position is looked at from its very first
// byte: one line that tells a Worldcraft 3.3 map, at the start of the file
// or after what the same group of commands wrote before.
TEST_F(DescriptorDestinations, AWorldcraftMapFromThePositionOnIsNotReplaced) {
    write_file(path("in.map"), wc_map);
    struct at_position {
        const char* what;
        std::string before;
        std::string map_text;
    };
    const at_position cases[] = {
        {"a face line at the start", "", wc_face + "\n"},
        {"a map-version line at the start", "", "\"mapversion\" \"220\"\n"},
        {"a face line after a header", "HEADER\n", wc_face + "\n"},
        {"a map-version line after a header", "HEADER\n", "\"mapversion\" \"220\"\n"},
    };
    for (const at_position& c : cases) {
        write_file(path("header.txt"), c.before);
        write_file(path("d.map"), c.before + c.map_text);
        const program_run run =
            run_script(dir, "{ cat header.txt; \"$FACEFOLD\" -q in.map /dev/stdout; } 1<> d.map");
        EXPECT_EQ(run.exit_status, 1) << c.what;
        EXPECT_EQ(run.err, "* ERROR: Destination is a Worldcraft 3.3 map; it is not replaced.\n"
                           "facefold: /dev/stdout: destination is a Worldcraft 3.3 map; it is "
                           "not replaced\n")
            << c.what;
        EXPECT_EQ(read_file(path("d.map")), c.before + c.map_text) << c.what;
    }
}

// A thread's folder of descriptors is this process's too: the file open
// there is appended to, as through /dev/fd, never replaced by its name.
TEST_F(DescriptorDestinations, AThreadsDescriptorFolderNamesTheOpenFile) {
    write_file(path("in.map"), wc_map);
    write_file(path("ap.map"), "OLD\n");
    const program_run run = run_script(
        dir, "\"$FACEFOLD\" -q in.map /proc/thread-self/fd/3 3>> ap.map && "
             "sh -c 'exec \"$0\" -q in.map /proc/$$/task/$$/fd/4' \"$FACEFOLD\" 4>> ap.map");
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(read_file(path("ap.map")), "OLD\n" + converted + converted);
}

// Each replaced destination gives back the descriptors that held it: a run
// of more maps than it may open files converts them all.
TEST_F(DescriptorDestinations, AFolderRunOpensNoMoreFilesThanOneMapNeeds) {
    fs::create_directories(path("out"));
    std::string names;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "m" + std::to_string(i) + ".map";
        write_file(path(name), wc_map);
        write_file(path("out/" + name), "old\n");
        names += " " + name;
    }
    const program_run run = run_script(dir, "ulimit -n 16 && \"$FACEFOLD\" -q" + names + " out");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(read_file(path("out/m" + std::to_string(i) + ".map")), converted) << i;
    }
}

#endif

} // namespace
