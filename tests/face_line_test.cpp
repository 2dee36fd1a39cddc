#include "convert/face_line.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using facefold::face_outcome;

constexpr const char* copied = nullptr;

struct face_case {
    const char* source;
    const char* destination; // without its line end; `copied` when not rewritten
    face_outcome outcome;
};

const face_case face_cases[] = {
    // The worked example.
    {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) WALL1 [ 1 0 0 16 ] [ 0 -1 0 -8 ] 45 0.5 2",
     "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) WALL1 16.000000 -8.000000 45.000000 0.500000 2.000000 ",
     face_outcome::translated},
    // No blanks around parentheses and brackets; tabs and other white space between items.
    {"(0 0 0)(0 1 0)(1 0 0)WALL1 [1 0 0 16][0 -1 0 -8]45 0.5 2",
     "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) WALL1 16.000000 -8.000000 45.000000 0.500000 2.000000 ",
     face_outcome::translated},
    {"(\t1\v2\f3\f)  ( 4 5 6 ) ( 7 8 9 ) A [ 0 0 0 1 ] [ 0 0 0 2 ] 3 4 5",
     "( 1 2 3 ) ( 4 5 6 ) ( 7 8 9 ) A 1.000000 2.000000 3.000000 4.000000 5.000000 ",
     face_outcome::translated},
    // Trailing white space is no dropped text; Hammer writes a blank after every face.
    {"( 1 2 3 ) ( 4 5 6 ) ( 7 8 9 ) A [ 0 0 0 1 ] [ 0 0 0 2 ] 3 4 5 \t\v",
     "( 1 2 3 ) ( 4 5 6 ) ( 7 8 9 ) A 1.000000 2.000000 3.000000 4.000000 5.000000 ",
     face_outcome::translated},
    // Quake 2 surface flags (contents, flags, value) are carried over as written.
    {"( 1 2 3 ) ( 4 5 6 ) ( 7 8 9 ) A [ 0 0 0 1 ] [ 0 0 0 2 ] 3 4 5 0 8 0",
     "( 1 2 3 ) ( 4 5 6 ) ( 7 8 9 ) A 1.000000 2.000000 3.000000 4.000000 5.000000 0 8 0 ",
     face_outcome::translated},
    {"( 1 2 3 ) ( 4 5 6 ) ( 7 8 9 ) A [ 0 0 0 1 ] [ 0 0 0 2 ] 3 4 5\t16777216  +0 1.5e1 \t",
     "( 1 2 3 ) ( 4 5 6 ) ( 7 8 9 ) A 1.000000 2.000000 3.000000 4.000000 5.000000 16777216 +0 "
     "1.5e1 ",
     face_outcome::translated},
    // Anything but exactly three numbers after the V scale is dropped, and said so.
    {"( 1 2 3 ) ( 4 5 6 ) ( 7 8 9 ) A [ 0 0 0 1 ] [ 0 0 0 2 ] 3 4 5 0 8",
     "( 1 2 3 ) ( 4 5 6 ) ( 7 8 9 ) A 1.000000 2.000000 3.000000 4.000000 5.000000 ",
     face_outcome::translated_text_dropped},
    {"( 1 2 3 ) ( 4 5 6 ) ( 7 8 9 ) A [ 0 0 0 1 ] [ 0 0 0 2 ] 3 4 5 0 8 0 1",
     "( 1 2 3 ) ( 4 5 6 ) ( 7 8 9 ) A 1.000000 2.000000 3.000000 4.000000 5.000000 ",
     face_outcome::translated_text_dropped},
    {"( 1 2 3 ) ( 4 5 6 ) ( 7 8 9 ) A [ 0 0 0 1 ] [ 0 0 0 2 ] 3 4 5 0 8 0x",
     "( 1 2 3 ) ( 4 5 6 ) ( 7 8 9 ) A 1.000000 2.000000 3.000000 4.000000 5.000000 ",
     face_outcome::translated_text_dropped},
    // An "e" without exponent digits is not part of the V scale.
    {"( 1 2 3 ) ( 4 5 6 ) ( 7 8 9 ) A [ 0 0 0 1 ] [ 0 0 0 2 ] 3 4 2e x",
     "( 1 2 3 ) ( 4 5 6 ) ( 7 8 9 ) A 1.000000 2.000000 3.000000 4.000000 2.000000 ",
     face_outcome::translated_text_dropped},
    {"( 1 2 3 ) ( 4 5 6 ) ( 7 8 9 ) A [ 0 0 0 1 ] [ 0 0 0 2 ] 3 4 5// note",
     "( 1 2 3 ) ( 4 5 6 ) ( 7 8 9 ) A 1.000000 2.000000 3.000000 4.000000 5.000000 ",
     face_outcome::translated_text_dropped},
    // Fractional, signed, exponent and negative-zero points; integral ones stay integers.
    {"( -23.42562584220408 +16 -0 ) ( 0.5 1e3 -12.25 ) ( 5. .5 459.1348 ) A [ 1 0 0 0 ] [ 0 1 0 0 "
     "] 0 1 1",
     "( -23.42562584220408 16 0 ) ( 0.5 1000 -12.25 ) ( 5 0.5 459.1348 ) A 0.000000 0.000000 "
     "0.000000 1.000000 1.000000 ",
     face_outcome::translated},
    {"( 0.0000001 -0.0 00012 ) ( 1 1 1 ) ( 2 2 2 ) A [ 1 0 0 0 ] [ 0 1 0 0 ] 0 1 1",
     "( 0.0000001 0 12 ) ( 1 1 1 ) ( 2 2 2 ) A 0.000000 0.000000 0.000000 1.000000 1.000000 ",
     face_outcome::translated},
    // Reals: single-precision rounding, exponents, underflow keeps its sign.
    {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) A [ 1 0 0 0.1 ] [ 0 1 0 100000.05 ] 1e3 6.12303e-017 -1e-60",
     "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) A 0.100000 100000.046875 1000.000000 0.000000 -0.000000 ",
     face_outcome::translated},
    {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) A [ 1 0 0 3.4028234e38 ] [ 0 1 0 -7 ] 0 1 1",
     "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) A 340282346638528859811704183484516925440.000000 "
     "-7.000000 0.000000 1.000000 1.000000 ",
     face_outcome::translated},
    // Texture names are any run of non-white characters.
    {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) {BLUE [ 1 0 0 0 ] [ 0 1 0 0 ] 0 1 1",
     "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) {BLUE 0.000000 0.000000 0.000000 1.000000 1.000000 ",
     face_outcome::translated},
    {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) e1u1/color1_6[x] [ 1 0 0 0 ] [ 0 1 0 0 ] 0 1 1",
     "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) e1u1/color1_6[x] 0.000000 0.000000 0.000000 1.000000 1.000000 ",
     face_outcome::translated},
    // Indentation stays in front of the rewritten face.
    {" \t ( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) A [ 1 0 0 0 ] [ 0 1 0 0 ] 0 1 1",
     " \t ( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) A 0.000000 0.000000 0.000000 1.000000 1.000000 ",
     face_outcome::translated},

    // Only blanks and tabs may stand before the opening parenthesis.
    {"\t\f\t( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) A [ 1 0 0 0 ] [ 0 1 0 0 ] 0 1 1", copied,
     face_outcome::not_source_form},
    // Anything short of the whole pattern is copied.
    {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) A 0 0 0 1 1", copied, face_outcome::not_source_form},
    {"(", copied, face_outcome::not_source_form},
    {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 )", copied, face_outcome::not_source_form},
    {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) A [ 1 0 0 0 ] [ 0 1 0 0 ] 0 1", copied,
     face_outcome::not_source_form},
    {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) A [ 1 0 0 0 ] [ 0 1 0 0 ] 0 1 e", copied,
     face_outcome::not_source_form},
    // A number ends where the grammar ends: "1.5.5" is 1.5 and then .5.
    {"( 1.5.5 0 ) ( 0 1 0 ) ( 1 0 0 ) A [ 1 0 0 0 ] [ 0 1 0 0 ] 0 1 1",
     "( 1.5 0.5 0 ) ( 0 1 0 ) ( 1 0 0 ) A 0.000000 0.000000 0.000000 1.000000 1.000000 ",
     face_outcome::translated},
    {"( 1.5.5 0 0 ) ( 0 1 0 ) ( 1 0 0 ) A [ 1 0 0 0 ] [ 0 1 0 0 ] 0 1 1", copied,
     face_outcome::not_source_form},
    // The name is every character up to white space, so it takes a bracket right behind it.
    {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) WALL1[ 1 0 0 0 ] [ 0 1 0 0 ] 0 1 1", copied,
     face_outcome::not_source_form},
    {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) A [ 1 0 0 0 [ 0 1 0 0 ] 0 1 1", copied,
     face_outcome::not_source_form},
    {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) A { 1 0 0 16 } [ 0 1 0 0 ] 0 1 1", copied,
     face_outcome::not_source_form},
    {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) A [ 1 0 0 16 ] ( 0 1 0 0 ) 0 1 1", copied,
     face_outcome::not_source_form},
    {"[ 0 0 0 ] ( 0 1 0 ) ( 1 0 0 ) A [ 1 0 0 16 ] [ 0 1 0 0 ] 0 1 1", copied,
     face_outcome::not_source_form},
    {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) A [ 1 0 0 0 ] [ 0 1 0 0 ] inf 1 1", copied,
     face_outcome::not_source_form},
    {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) A [ 1 0 0 0 ] [ 0 1 0 0 ] 0x10 1 1", copied,
     face_outcome::not_source_form},
    // Out of range: a real beyond single precision, axes included, a point beyond double.
    {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) A [ 1 0 0 1e39 ] [ 0 1 0 0 ] 0 1 1", copied,
     face_outcome::not_source_form},
    {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) A [ 1 1e39 0 16 ] [ 0 1 0 0 ] 0 1 1", copied,
     face_outcome::not_source_form},
    {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) A [ 1 0 0 16 ] [ 0 1 -3.5e38 0 ] 0 1 1", copied,
     face_outcome::not_source_form},
    {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) A [ 340282356779733661637539395458142568448 0 0 16 ] [ 0 1 0 "
     "0 ] 0 1 1",
     copied, face_outcome::not_source_form},
    {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) A [ 1 0 0 0 ] [ 0 1 0 0 ] 0 1 3.40282357e38", copied,
     face_outcome::not_source_form},
    {"( 1e309 0 0 ) ( 0 1 0 ) ( 1 0 0 ) A [ 1 0 0 0 ] [ 0 1 0 0 ] 0 1 1", copied,
     face_outcome::not_source_form},
    {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) [ 1 0 0 0 ] [ 0 1 0 0 ] 0 1 1", copied,
     face_outcome::not_source_form},
};

TEST(TranslateFace, Table) {
    for (const face_case& c : face_cases) {
        std::string written;
        facefold::output_buffer out = facefold::make_output_buffer(facefold::make_sink(written));
        facefold::face_fields fields;
        const face_outcome outcome = facefold::translate_face(c.source, fields, out).outcome;
        facefold::flush(out);
        if (c.destination == copied) {
            EXPECT_EQ(outcome, face_outcome::not_source_form) << c.source;
            EXPECT_EQ(written, "") << c.source;
        } else {
            EXPECT_EQ(outcome, c.outcome) << c.source;
            EXPECT_EQ(written, c.destination) << c.source;
        }
    }
}

// A failed match must not let the values of an earlier face reach the output,
// nor may a later face show values from a failed one.
TEST(TranslateFace, NoValuesCarryOverBetweenLines) {
    std::string written;
    facefold::output_buffer out = facefold::make_output_buffer(facefold::make_sink(written));
    facefold::face_fields fields;
    facefold::translate_face("( 9 9 9 ) ( 9 9 9 ) ( 9 9 9 ) OLD [ 9 9 9 9 ] [ 9 9 9 9 ] 9 9 9",
                             fields, out);
    facefold::flush(out);
    written.clear();
    EXPECT_EQ(facefold::translate_face("( 1 2 3 ) ( 4 5 6 ) ( 7 8 9 ) NEW 0 0 0 1 1", fields, out)
                  .outcome,
              face_outcome::not_source_form);
    EXPECT_EQ(facefold::translate_face(
                  "( 1 2 3 ) ( 4 5 6 ) ( 7 8 9 ) C [ 0 0 0 1 ] [ 0 0 0 2 ] 3 4 5", fields, out)
                  .outcome,
              face_outcome::translated);
    facefold::flush(out);
    EXPECT_EQ(written,
              "( 1 2 3 ) ( 4 5 6 ) ( 7 8 9 ) C 1.000000 2.000000 3.000000 4.000000 5.000000 ");
}

TEST(TranslateFace, LongTextureNameIsKeptWhole) {
    const std::string name(1 << 20, 'N');
    const std::string line =
        "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) " + name + " [ 1 0 0 0 ] [ 0 1 0 0 ] 0 1 1";
    std::string written;
    facefold::output_buffer out = facefold::make_output_buffer(facefold::make_sink(written), 4096);
    facefold::face_fields fields;
    EXPECT_EQ(facefold::translate_face(line, fields, out).outcome, face_outcome::translated);
    facefold::flush(out);
    EXPECT_EQ(written, "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) " + name +
                           " 0.000000 0.000000 0.000000 1.000000 1.000000 ");
}

TEST(IsFaceLine, FirstCharacterAfterBlanksAndTabs) {
    EXPECT_TRUE(facefold::is_face_line("("));
    EXPECT_TRUE(facefold::is_face_line(" \t("));
    EXPECT_FALSE(facefold::is_face_line(""));
    EXPECT_FALSE(facefold::is_face_line("   "));
    EXPECT_FALSE(facefold::is_face_line("x("));
    EXPECT_FALSE(facefold::is_face_line("\v("));
    EXPECT_FALSE(facefold::is_face_line("{"));
}

} // namespace
