// Whole maps through the program, byte for byte, at the numbers and lines
// where its readers and writers take short cuts.
#include "scratch_folder.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string program = FACEFOLD_EXE;

const std::string points = "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W ";

using WrittenFaces = scratch_folder_test;

// Into the Worldcraft 3.3 form, each face after the one before it: a
// number's text never carries over into the next face.
TEST_F(WrittenFaces, IntoTheWorldcraftFormEachFaceByItsOwnNumbers) {
    struct face {
        const char* what;
        std::string standard;
        std::string valve;
    };
    const face faces[] = {
        {"shifts written with a sign and a leading zero", points + "+16 -08 0 1 1",
         points + "[ 1 0 0 16 ] [ 0 -1 0 -8 ] 0 1 1"},
        {"shifts of -0 after them", points + "-0 -0 0 1 1",
         points + "[ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1"},
        {"a turn of one degree", points + "0 0 1 1 1",
         points + "[ 0.999847695 0.0174524064 0 0 ] [ 0.0174524064 -0.999847695 0 0 ] 1 1 1"},
        {"a U scale of 0, which compilers take for 1", points + "0 0 0 0 2",
         points + "[ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 2"},
        {"a V scale of 0", points + "0 0 0 2 0", points + "[ 1 0 0 0 ] [ 0 -1 0 0 ] 0 2 1"},
        // Points the reader cannot take: the line is kept as it stands.
        {"points with a sign, an exponent and nan",
         "( 128.000000 -0 +0 ) ( 81859408610 -0 1e-07 ) ( nan -0 -70917 ) W 0 0 0 1 1",
         "( 128.000000 -0 +0 ) ( 81859408610 -0 1e-07 ) ( nan -0 -70917 ) W 0 0 0 1 1"},
    };
    std::string source = "{\n\"classname\" \"worldspawn\"\n{\n";
    std::string expected = "{\r\n\"classname\" \"worldspawn\"\r\n\"mapversion\" \"220\"\r\n{\r\n";
    for (const face& f : faces) {
        source += f.standard + "\n";
        expected += f.valve + "\r\n";
    }
    source += "}\n}\n";
    expected += "}\r\n}\r\n\r\n";
    write_file(path("std.map"), source);
    const program_run run =
        run_program(program, {"-q", "--to-valve", path("std.map"), path("wc.map")});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, path("std.map") + ":9: warning: face line not in standard form, copied "
                                         "unchanged (entity 0, brush 0)\n");
    const std::string written = read_file(path("wc.map"));
    EXPECT_EQ(written, expected);
    // Line by line, to name the face that differs.
    for (std::size_t i = 0; i < sizeof faces / sizeof faces[0]; ++i) {
        EXPECT_NE(written.find(faces[i].valve + "\r\n"), std::string::npos) << faces[i].what;
    }
}

// A NUL ends what is read of a line; on a brace line the warning names no
// brush, as on any line that is no face.
TEST_F(WrittenFaces, ANulOnABraceLineIsWarnedOfWithoutABrush) {
    const std::string source =
        std::string("{\n\"mapversion\" \"220\"\n{\0x\n", 25) +
        "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 1 0 0 16 ] [ 0 -1 0 -8 ] 0 1 1\n" +
        std::string("}\0y\n}\n", 6);
    write_file(path("zero.map"), source);
    const program_run run = run_program(program, {"-q", path("zero.map"), path("out.map")});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, path("zero.map") + ":3: warning: NUL byte, rest of line dropped\n" +
                           path("zero.map") + ":5: warning: NUL byte, rest of line dropped\n");
    EXPECT_EQ(read_file(path("out.map")),
              "{\r\n{\r\n( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 16.000000 -8.000000 0.000000 1.000000 "
              "1.000000 \r\n}\r\n}\r\n\r\n");
}

} // namespace
