// Inputs and destinations that stress the edges, run through the built
// program: no crash, exact output, failures said, memory bounded by the
// longest line rather than the file.
#include "scratch_folder.hpp"
#include "source_lines.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

// An address-space limit makes a program that needs more memory fail. The
// sanitizers' shadow memory fits no such limit, and Windows has none to set.
#if defined(_WIN32) || defined(__SANITIZE_ADDRESS__)
constexpr bool address_space_can_be_limited = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_space_can_be_limited = false;
#else
constexpr bool address_space_can_be_limited = true;
#endif
#else
constexpr bool address_space_can_be_limited = true;
#endif

const std::string program = FACEFOLD_EXE;

// What the reading rules make of a source without face lines: every line
// copied, each with CR LF.
std::string copied_lines(const std::string& data) {
    std::string out;
    for (const std::string& line : source_lines(data)) {
        out += line + "\r\n";
    }
    return out;
}

class Faults : public scratch_folder_test {
  protected:
    // Converts `source` and checks the destination against `expected`.
    program_run convert(const std::string& source, const std::string& expected,
                        long memory_limit_kb = 0) {
        write_file(path("in.map"), source);
        const program_run run =
            run_program(program, {path("in.map"), path("out.map")}, "", memory_limit_kb);
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_NE(run.out.find("\ndone.\n"), std::string::npos);
        EXPECT_TRUE(read_file(path("out.map")) == expected) << "destination differs";
        return run;
    }
};

// The address space the program runs in when nothing but a few blocks are needed.
constexpr long small_address_space_kb = address_space_can_be_limited ? 64 * 1024 : 0;

TEST_F(Faults, AFiftyMegabyteLineComesThroughWhole) {
    const std::string line(50'000'000, 'k');
    // The line is held once, in a buffer that grows by doubling.
    convert("\"wad\" \"" + line + "\"\n", "\"wad\" \"" + line + "\"\r\n\r\n",
            small_address_space_kb == 0 ? 0 : small_address_space_kb + 3 * 50'000);
}

TEST_F(Faults, ALineLargerThanMemoryIsAnError) {
    SKIP_ON_WINDOWS("no address-space limit to set");
    if (!address_space_can_be_limited) {
        GTEST_SKIP() << "an address-space limit does not fit the sanitizers";
    }
    const std::string map = "{\n\"wad\" \"" + std::string(100'000'000, 'k') + "\"\n}\n";
    write_file(path("in.map"), map);
    const program_run run =
        run_program(program, {path("in.map"), path("out.map")}, "", small_address_space_kb);
    EXPECT_EQ(run.exit_status, 1);
    const std::string message = "* ERROR: Not enough memory to convert the map.\n";
    ASSERT_GE(run.out.size(), message.size());
    EXPECT_EQ(run.out.substr(run.out.size() - message.size()), message);
    EXPECT_EQ(run.err, "facefold: " + path("in.map") + ": not enough memory to convert the map\n");
}

TEST_F(Faults, MemoryDoesNotGrowWithTheFile) {
    const std::string face = "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 1 0 0 16 ] [ 0 -1 0 -8 ] 45 0.5 2";
    const std::string written =
        "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 16.000000 -8.000000 45.000000 0.500000 2.000000 ";
    std::string map;
    std::string expected;
    while (map.size() < 100'000'000) {
        map += "\"key\" \"value\"\n" + face + "\n";
        expected += "\"key\" \"value\"\r\n" + written + "\r\n";
    }
    convert(map, expected + "\r\n", small_address_space_kb);
}

// With --all-warnings each warning is printed as it is found and none is
// kept: a million of them need no more memory than one.
TEST_F(Faults, AMillionWarningsNeedNoMemory) {
    SKIP_ON_WINDOWS("no address-space limit to set");
    if (!address_space_can_be_limited) {
        GTEST_SKIP() << "an address-space limit does not fit the sanitizers";
    }
    const std::uint64_t warnings = 1'000'000;
    std::string map;
    for (std::uint64_t i = 0; i < warnings; ++i) {
        map += "(\n"; // a face line of no form
    }
    write_file(path("in.map"), map);
    // From the map's folder, so that each warning names it briefly, and
    // into a file, which the test reads a line at a time.
    const program_run run =
        run_program("/bin/sh",
                    {"-c", "cd \"$1\" && exec \"$2\" -q --all-warnings in.map out.map 2> err.txt",
                     "sh", dir.string(), program},
                    "", small_address_space_kb / 4);
    EXPECT_EQ(run.exit_status, 0);
    std::ifstream err(path("err.txt"));
    std::string line;
    std::uint64_t n = 0;
    while (std::getline(err, line)) {
        ++n;
        if (line != "in.map:" + std::to_string(n) +
                        ": warning: face line not in Worldcraft 3.3 form, copied unchanged") {
            ADD_FAILURE() << "line " << n << " of standard error: " << line;
            break;
        }
    }
    EXPECT_EQ(n, warnings);
    std::string expected;
    for (std::uint64_t i = 0; i < warnings; ++i) {
        expected += "(\r\n";
    }
    EXPECT_TRUE(read_file(path("out.map")) == expected + "\r\n") << "destination differs";
}

TEST_F(Faults, AMegabyteTextureName) {
    const std::string name(1 << 20, 'T');
    convert("( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) " + name + " [ 1 0 0 8 ] [ 0 1 0 4 ] 0 1 1\n",
            "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) " + name +
                " 8.000000 4.000000 0.000000 1.000000 1.000000 \r\n\r\n");
}

TEST_F(Faults, OnlyLineEndsOrOnlyCarriageReturns) {
    std::string expected;
    for (int i = 0; i <= 1'000'000; ++i) {
        expected += "\r\n";
    }
    convert(std::string(1'000'000, '\n'), expected);
    // Each CR ends a line, and the last one takes the LF behind it.
    convert(std::string(1'000'000, '\r'), expected);
    convert(std::string(1'000'000, '\r') + "\n", expected);
}

TEST_F(Faults, RandomBytesWithNulAndEndOfFileBytes) {
    std::mt19937 rng(5);
    for (int round = 0; round < 20; ++round) {
        std::string source(200'000 + rng() % 100'000, '\0');
        for (char& c : source) {
            // Everything but "(", so that no line is a face; NUL, CR, LF often.
            static const char common[] = {'\0', '\r', '\n', ' ', '\t', '"'};
            c = rng() % 4 == 0 ? common[rng() % 6] : static_cast<char>(rng() % 256);
            if (c == '(' || c == '\x1A') {
                c = 'x';
            }
        }
        if (round % 2 == 1) {
            source[rng() % source.size()] = '\x1A';
            source[rng() % source.size()] = '\x1A';
        }
        // A NUL in the first line would make it no map at all.
        source = "// random\n" + source;
        convert(source, copied_lines(source));
    }
}

TEST_F(Faults, DiskFullPartWayThroughALargeMap) {
    SKIP_ON_WINDOWS("no device that is always full, like /dev/full");
    std::string map;
    const std::string face =
        "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 1 0 0 16 ] [ 0 -1 0 -8 ] 45 0.5 2\n";
    while (map.size() < 5'000'000) {
        map += face;
    }
    write_file(path("in.map"), map);
    const program_run run = run_program(program, {path("in.map"), "/dev/full"});
    EXPECT_EQ(run.exit_status, 1);
    const std::string message = "* ERROR: Unable to write destination file.\n";
    ASSERT_GE(run.out.size(), message.size());
    EXPECT_EQ(run.out.substr(run.out.size() - message.size()), message);
    EXPECT_EQ(run.out.find("done."), std::string::npos);
    EXPECT_EQ(read_file(path("in.map")), map);
}

} // namespace
