// The exact bytes written for faces whose numbers are easy to write wrongly:
// exponents, negative zeros, tiny and fitted values. Their look alone would
// let a writer that reuses a number's own text, or writes "-0", pass.
#include "convert/pass.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct written_case {
    const char* source;
    const char* plain; // nullptr: not pinned
    const char* kept;  // with --keep-alignment
};

// Faces from the shared maps (and a few made up beside them), with what each
// mode writes: six decimals of the float plainly; with the option, nine
// significant digits in plain notation, no exponent, no "-0".
const written_case written_cases[] = {
    // An exponent in a kept shift is written out, never copied.
    {"( 2056 3476 96 ) ( 2056 3412 96 ) ( 2056 3412 0 ) {TK_STEELDOOR [ 0 1 0 -50 ] [ 0 0 -1 "
     "-1.01725e-005 ] 0 0.4 0.375 ",
     "( 2056 3476 96 ) ( 2056 3412 96 ) ( 2056 3412 0 ) {TK_STEELDOOR -50.000000 -0.000010 "
     "0.000000 0.400000 0.375000 ",
     "( 2056 3476 96 ) ( 2056 3412 96 ) ( 2056 3412 0 ) {TK_STEELDOOR -50 -0.0000101725 0 0.4 "
     "0.375 "},
    {"( 1716 2536 -48 ) ( 1712 2540 -28 ) ( 1712 2524 -28 ) PI_LANTERN [ 0 1 0 -24 ] [ 0 0 -1 "
     "4.57764e-005 ] 0 0.5 0.375 ",
     "( 1716 2536 -48 ) ( 1712 2540 -28 ) ( 1712 2524 -28 ) PI_LANTERN -24.000000 0.000046 "
     "0.000000 0.500000 0.375000 ",
     "( 1716 2536 -48 ) ( 1712 2540 -28 ) ( 1712 2524 -28 ) PI_LANTERN -24 0.0000457764 0 0.5 "
     "0.375 "},
    // Negative zeros: kept as "0" with the option, "-0.000000" is the float's own text plainly.
    {"( 544 1664 -32 ) ( 544 1664 -128 ) ( 512 1664 -32 ) NULL [ 1 0 0 -0 ] [ 0 0 -1 -0 ] 0 1 1",
     "( 544 1664 -32 ) ( 544 1664 -128 ) ( 512 1664 -32 ) NULL -0.000000 -0.000000 0.000000 "
     "1.000000 1.000000 ",
     "( 544 1664 -32 ) ( 544 1664 -128 ) ( 512 1664 -32 ) NULL 0 0 0 1 1 "},
    {"( 1136 -1456 208 ) ( 1136 -1600 208 ) ( 1136 -1456 224 ) rome01 [ 0 1 0 64 ] [ 0 0 -1 96 ] "
     "-0 1 1",
     "( 1136 -1456 208 ) ( 1136 -1600 208 ) ( 1136 -1456 224 ) rome01 64.000000 96.000000 "
     "-0.000000 1.000000 1.000000 ",
     "( 1136 -1456 208 ) ( 1136 -1600 208 ) ( 1136 -1456 224 ) rome01 64 96 0 1 1 "},
    // Underflow: far below single precision, still no exponent.
    {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) T [ 1 0 0 1e-40 ] [ 0 -1 0 -1e-40 ] 0 1 1",
     "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) T 0.000000 -0.000000 0.000000 1.000000 1.000000 ",
     "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) T 0.0000000000000000000000000000000000000001 "
     "-0.0000000000000000000000000000000000000001 0 1 1 "},
    // Nine significant digits of a face's own numbers, not more.
    {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) T [ 1 0 0 0.123456789012 ] [ 0 -1 0 1234567.891 ] 0 1 1",
     "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) T 0.123457 1234567.875000 0.000000 1.000000 1.000000 ",
     "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) T 0.123456789 1234567.89 0 1 1 "},
    // Fitted: turned and mirrored axes, with the shift of an axis a hair off the world's.
    {"( 2464 3276 104 ) ( 2464 3356 104 ) ( 2464 3348 96 ) WOOD_104 [ 0 6.12303e-017 -1 "
     "-2.16755e-013 ] [ 0 -1 -6.12303e-017 212 ] 90 1 1 ",
     "( 2464 3276 104 ) ( 2464 3356 104 ) ( 2464 3348 96 ) WOOD_104 -0.000000 212.000000 "
     "90.000000 1.000000 1.000000 ",
     "( 2464 3276 104 ) ( 2464 3356 104 ) ( 2464 3348 96 ) WOOD_104 -0.0000000000000142108547 212 "
     "90 -1 -1 "},
    {"( -80 64 112 ) ( -64 64 112 ) ( -64 -64 112 ) bricks [ 0 1 0 0 ] [ -1 0 "
     "-2.220446049250313e-16 "
     "0 ] 0 1 1",
     nullptr,
     "( -80 64 112 ) ( -64 64 112 ) ( -64 -64 112 ) bricks 0 -0.0000000000000284217094 90 1 -1 "},
    {"( 688 1278 80 ) ( 688 1278 64 ) ( 672 1278 80 ) SIGNC3A1_3D [ -0 0 -1 0 ] [ -1 0 0 0 ] 90 "
     "-0.5 0.5",
     "( 688 1278 80 ) ( 688 1278 64 ) ( 672 1278 80 ) SIGNC3A1_3D 0.000000 0.000000 90.000000 "
     "-0.500000 0.500000 ",
     "( 688 1278 80 ) ( 688 1278 64 ) ( 672 1278 80 ) SIGNC3A1_3D 0 0 90 0.5 -0.5 "},
    // Fitted: a new rotation and scales just under 1.
    {"( -3166 1332 1040 ) ( -3274 1548 1040 ) ( -3244 1560 1040 ) grk_brk15_b [ -0.447214 0.894427 "
     "-4.47214e-07 -93.88257 ] [ 0.894427 0.447214 -8.32667e-17 -68.13306 ] 126.87 1 1",
     "( -3166 1332 1040 ) ( -3274 1548 1040 ) ( -3244 1560 1040 ) grk_brk15_b -93.882568 "
     "-68.133057 126.870003 1.000000 1.000000 ",
     "( -3166 1332 1040 ) ( -3274 1548 1040 ) ( -3244 1560 1040 ) grk_brk15_b -93.8830427 "
     "-68.1330692 116.565077 0.99999999 0.99999999 "},
    {"( 656 -416 224 ) ( 592 -512 224 ) ( 592 -416 224 ) grk_plat1_top [ 1.0000000000000002 "
     "-1.609823382397755e-15 -4.371139000758362e-08 -15.99999 ] [ -2.4535153041445613e-16 "
     "0.9999999999999996 -4.3711399888568576e-08 -15.99999 ] 180 1 1",
     "( 656 -416 224 ) ( 592 -512 224 ) ( 592 -416 224 ) grk_plat1_top -15.999990 -15.999990 "
     "180.000000 1.000000 1.000000 ",
     "( 656 -416 224 ) ( 592 -512 224 ) ( 592 -416 224 ) grk_plat1_top -15.9999998 -15.9999998 180 "
     "-1 1 "},
    // Fitted: a wall textured along its own slant, its scale and shift.
    {"( -596 -164 112 ) ( -604 -160 112 ) ( -604 -160 96 ) grk_trim1_6_s [ 0.894427 -0.447214 0 "
     "40.679596 ] [ 0 0 -1 16 ] 0 1 1",
     "( -596 -164 112 ) ( -604 -160 112 ) ( -604 -160 96 ) grk_trim1_6_s 40.679596 16.000000 "
     "0.000000 1.000000 1.000000 ",
     "( -596 -164 112 ) ( -604 -160 112 ) ( -604 -160 96 ) grk_trim1_6_s 247.292464 16 0 "
     "0.894427182 1 "},
    // Sheared: the nearest standard alignment.
    {"( 1402 2147 596 ) ( 1409 2140 576 ) ( 1408 2142 572 ) med_flat16 [ -0.707107 0.707107 0 "
     "10.883179 ] [ 0 0 -1 0 ] 0 1 1",
     nullptr,
     "( 1402 2147 596 ) ( 1409 2140 576 ) ( 1408 2142 572 ) med_flat16 -2095.50538 -131.252719 "
     "3.45331625 0.827516157 1.00181909 "},
};

std::string written_by_pass(const std::string& source, bool keep, bool in_block) {
    facefold::memory_source memory{source};
    facefold::line_reader reader = facefold::make_line_reader(facefold::make_source(memory));
    std::string written;
    facefold::output_buffer out = facefold::make_output_buffer(facefold::make_sink(written));
    facefold::pass_report report;
    facefold::pass_settings settings;
    settings.faces.keep_alignment = keep;
    settings.in_block_faces = in_block;
    EXPECT_EQ(facefold::convert_lines(reader, out, report, settings),
              facefold::pass_status::completed);
    facefold::flush(out);
    return written;
}

// Each face alone, then all of them twice in one map, read in the block and
// the general way: numbers remembered from one face must not change another.
TEST(WrittenBytes, FacesTable) {
    for (const bool keep : {false, true}) {
        std::string map;
        std::string expected;
        for (const written_case& c : written_cases) {
            const char* want = keep ? c.kept : c.plain;
            std::string alone;
            facefold::output_buffer out = facefold::make_output_buffer(facefold::make_sink(alone));
            facefold::face_fields fields;
            facefold::translate_face(c.source, fields, out, {keep});
            facefold::flush(out);
            if (want != nullptr) {
                EXPECT_EQ(alone, want) << c.source << (keep ? "\nwith --keep-alignment" : "");
            }
            map += std::string(c.source) + "\n";
            expected += alone + "\r\n";
        }
        map += map;
        expected += expected + "\r\n";
        for (const bool in_block : {true, false}) {
            EXPECT_EQ(written_by_pass(map, keep, in_block), expected)
                << "keep " << keep << ", in block " << in_block;
        }
    }
}

} // namespace
