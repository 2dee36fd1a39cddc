// The conversion of a standard map into the Worldcraft 3.3 form: each face
// line with its exact bytes and warnings, and the lines around the faces
// (the map-version line, the format header).
//
// The expected faces were worked out by hand from the compilers' rules: the
// base plane nearest the normal of the three points, its axes turned by the
// rotation (exact sines at 0, 90, 180 and 270 degrees), each axis component
// with nine significant digits, every other number as the shortest decimal
// of its double, without exponent, "-0" as "0", a scale of 0 as 1.
#include "convert/pass.hpp"
#include "convert/plane_geometry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using facefold::warning_kind;

constexpr const char* copied = nullptr;

struct seen_warning {
    std::uint64_t line;
    warning_kind kind;
    bool operator==(const seen_warning& o) const { return line == o.line && kind == o.kind; }
};

std::ostream& operator<<(std::ostream& os, const seen_warning& w) {
    return os << "{line " << w.line << ", " << facefold::warning_text(w.kind) << "}";
}

struct pass_result {
    std::string output;
    std::vector<seen_warning> warnings;
    facefold::face_counts faces;
};

pass_result to_valve(const std::string& input, std::size_t block_size) {
    facefold::memory_source memory{input};
    facefold::line_reader reader =
        facefold::make_line_reader(facefold::make_source(memory), block_size);
    pass_result r;
    facefold::output_buffer out =
        facefold::make_output_buffer(facefold::make_sink(r.output), block_size);
    facefold::pass_report report;
    facefold::pass_settings settings;
    settings.direction = facefold::conversion_direction::to_valve;
    EXPECT_EQ(facefold::convert_lines(reader, out, report, settings),
              facefold::pass_status::completed);
    facefold::flush(out);
    for (const facefold::warning_list::entry& w : report.warnings.kept()) {
        r.warnings.push_back({w.line, w.kind});
    }
    r.faces = report.faces;
    return r;
}

constexpr std::size_t block_sizes[] = {1, 3, facefold::read_block_size};

struct face_case {
    face_case(const char* source, const char* written, std::vector<warning_kind> warnings = {},
              bool depends_on_compiler = false)
        : source(source), written(written), warnings(std::move(warnings)),
          depends_on_compiler(depends_on_compiler) {}
    const char* source;
    const char* written; // without its line end; `copied` when the line is copied
    std::vector<warning_kind> warnings;
    bool depends_on_compiler; // a 45-degree face counted in the note
};

// Texts too long for a table: a rotation so small that its sine has three
// hundred zeros after the point, which no kept text of the axes holds;
// integers beyond 2^53 and their signs; points so far apart that the cross
// product leaves the range, which gives no plane as collinear ones do.
const std::string tiny_rotation_face =
    "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 1 0.0000000000000000000000000000000000000000000000000000"
    "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000000000000000000000000000000000000000000000000000174532925 0 0 ] [ 0.0"
    "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000000000000174532925 -1 0 0 ] 0.000000000000000000000000000000000000000"
    "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000000000000000000000000000000000000000000000000000000000000001 1 1";
const std::string huge_numbers_face =
    "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 1 0 0 -100000000000000000000000 ] [ 0 -1 0 -900719925474"
    "0992 ] 0 -10000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "00000000000000000000000000000000000000000 1";
const std::string far_points_face =
    "( 0 0 0 ) ( 0 1000000000000000006528407745068226556845664214888626711844884454552051177783"
    "8181142510337509988867035816342470187175785193750117648543530356184548650438281396224 0 ) "
    "( 1000000000000000006528407745068226556845664214888626711844884454552051177783818114251033"
    "7509988867035816342470187175785193750117648543530356184548650438281396224 0 0 ) W [ 1 0 0 "
    "0 ] [ 0 -1 0 0 ] 0 1 1";

const std::vector<face_case> face_cases = {
    {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 0 0 1e-300 1 1", tiny_rotation_face.c_str()},
    {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W -1e23 -9007199254740993 0 -1e300 1",
     huge_numbers_face.c_str()},
    {"( 0 0 0 ) ( 0 1e160 0 ) ( 1e160 0 0 ) W 0 0 0 1 1",
     far_points_face.c_str(),
     {warning_kind::collinear_points}},
    // Every rotation, on each of the six base planes: floor, ceiling, west, east, south, north.
    {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 16 -8 0 0.5 2",
     "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 1 0 0 16 ] [ 0 -1 0 -8 ] 0 0.5 2"},
    {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 16 -8 90 0.5 2",
     "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 0 1 0 16 ] [ 1 0 0 -8 ] 90 0.5 2"},
    {"( 0 0 0 ) ( 0 0 1 ) ( 0 1 0 ) W 16 -8 180 0.5 2",
     "( 0 0 0 ) ( 0 0 1 ) ( 0 1 0 ) W [ 0 -1 0 16 ] [ 0 0 1 -8 ] 180 0.5 2"},
    // The V axis's turned y part is -0, written as 0.
    {"( 0 0 0 ) ( 1 0 0 ) ( 0 0 1 ) W 16 -8 270 0.5 2",
     "( 0 0 0 ) ( 1 0 0 ) ( 0 0 1 ) W [ 0 0 -1 16 ] [ -1 0 0 -8 ] 270 0.5 2"},
    // Not one of the four exact angles: the cosine of -90 degrees is 6.123233995736766e-17.
    {"( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) W 16 -8 -90 0.5 2",
     "( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) W [ 0.00000000000000006123234 -1 0 16 ] [ -1 "
     "-0.00000000000000006123234 0 -8 ] -90 0.5 2"},
    {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 16 -8 360 0.5 2",
     "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 1 -0.00000000000000024492936 0 16 ] [ "
     "-0.00000000000000024492936 -1 0 -8 ] 360 0.5 2"},
    {"( 0 0 0 ) ( 0 0 1 ) ( 1 0 0 ) W 16 -8 30 0.5 2",
     "( 0 0 0 ) ( 0 0 1 ) ( 1 0 0 ) W [ 0.866025404 0 0.5 16 ] [ 0.5 0 -0.866025404 -8 ] 30 0.5 2"},
    {"( 0 0 0 ) ( 0 1 0 ) ( 0 0 1 ) W 16 -8 1e-7 0.5 2",
     "( 0 0 0 ) ( 0 1 0 ) ( 0 0 1 ) W [ 0 1 0.00000000174532925 16 ] [ 0 0.00000000174532925 -1 "
     "-8 ] 0.0000001 0.5 2"},
    {"( 1216 2580 142 ) ( 1216 2580 14 ) ( 1216 2596 142 ) CLIP 12 6 -45 0.25 1 16777216 0 0",
     "( 1216 2580 142 ) ( 1216 2580 14 ) ( 1216 2596 142 ) CLIP [ 0 0.707106781 -0.707106781 12 ] "
     "[ 0 -0.707106781 -0.707106781 6 ] -45 0.25 1 16777216 0 0"},
    // The program's own standard face: six decimals and a blank at the end.
    {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 16.000000 -8.000000 45.000000 0.500000 2.000000 ",
     "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 0.707106781 0.707106781 0 16 ] [ 0.707106781 -0.707106781 "
     "0 -8 ] 45 0.5 2"},
    // Scales: negative kept, 0 and -0 written as 1.
    {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 0 0 0 -0.5 0",
     "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 -0.5 1"},
    // Exponents and negative zeros in the numbers, read and written as doubles.
    {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 1e2 -0 -0 2.5E-1 4.57764e-005",
     "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 1 0 0 100 ] [ 0 -1 0 0 ] 0 0.25 0.0000457764"},
    {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 100000.05 0.1 -0 -0 1e21",
     "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 1 0 0 100000.05 ] [ 0 -1 0 0.1 ] 0 1 "
     "1000000000000000000000"},
    {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 1.5e-10 -7 0 1 -0.0",
     "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 1 0 0 0.00000000015 ] [ 0 -1 0 -7 ] 0 1 1"},
    // Integers beyond 2^53 too are the shortest decimal of their double.
    {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 1e23 1e39 0 1 1",
     "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 1 0 0 100000000000000000000000 ] [ 0 -1 0 "
     "1000000000000000000000000000000000000000 ] 0 1 1"},
    // Points as the standard conversion writes them: shortest form, integers stay integers.
    {"( -23.42562584220408 +16 -0 ) ( 0.5 1e3 -12.25 ) ( 5. .5 459.1348 ) A 0 0 0 1 1",
     "( -23.42562584220408 16 0 ) ( 0.5 1000 -12.25 ) ( 5 0.5 459.1348 ) A [ 0 1 0 0 ] [ 0 0 -1 0 "
     "] 0 1 1"},
    // Indentation kept, any blanks and tabs between the items.
    {"\t  (\t0 0 0 )\t( 0 1 0 ) ( 1 0 0 )\tW\t16 -8 0 0.5 2",
     "\t  ( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 1 0 0 16 ] [ 0 -1 0 -8 ] 0 0.5 2"},
    // Quake 2 and 3: contents, flags and value after the scales, then a comment or the end.
    {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 16 -8 0 0.5 2 0 8 0",
     "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 1 0 0 16 ] [ 0 -1 0 -8 ] 0 0.5 2 0 8 0"},
    {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 16 -8 0 0.5 2 16777216 0 0 // origin",
     "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 1 0 0 16 ] [ 0 -1 0 -8 ] 0 0.5 2 16777216 0 0",
     {warning_kind::text_after_v_scale}},
    // Anything else after the face is dropped, and said so.
    {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 16 -8 0 0.5 2// note",
     "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 1 0 0 16 ] [ 0 -1 0 -8 ] 0 0.5 2",
     {warning_kind::text_after_v_scale}},
    {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 16 -8 0 0.5 2 0 8",
     "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 1 0 0 16 ] [ 0 -1 0 -8 ] 0 0.5 2",
     {warning_kind::text_after_v_scale}},
    {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 16 -8 0 0.5 2 0 8 0 1",
     "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 1 0 0 16 ] [ 0 -1 0 -8 ] 0 0.5 2",
     {warning_kind::text_after_v_scale}},
    {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 16 -8 0 0.5 2e",
     "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 1 0 0 16 ] [ 0 -1 0 -8 ] 0 0.5 2",
     {warning_kind::text_after_v_scale}},
    // Collinear points: the floor's axes, turned by the rotation as any others.
    {"( 0 0 0 ) ( 1 1 1 ) ( 2 2 2 ) W 4 5 0 1 1",
     "( 0 0 0 ) ( 1 1 1 ) ( 2 2 2 ) W [ 1 0 0 4 ] [ 0 -1 0 5 ] 0 1 1",
     {warning_kind::collinear_points}},
    {"( 0 0 0 ) ( 1 1 1 ) ( 2 2 2 ) W 4 5 30 1 1",
     "( 0 0 0 ) ( 1 1 1 ) ( 2 2 2 ) W [ 0.866025404 0.5 0 4 ] [ 0.5 -0.866025404 0 5 ] 30 1 1",
     {warning_kind::collinear_points}},
    // A 45-degree face: in double precision its normal ties the floor and the north wall (the
    // floor wins), in single precision the north wall is nearer, whose t is offset.
    {"( -69.9 161.2 131.1 ) ( 123.6 138.3 108.2 ) ( -40.4 -48.8 -78.9 ) W 0 0 0 1 1",
     "( -69.9 161.2 131.1 ) ( 123.6 138.3 108.2 ) ( -40.4 -48.8 -78.9 ) W [ 1 0 0 0 ] [ 0 -1 0 0 "
     "] 0 1 1",
     {warning_kind::depends_on_compiler},
     true},
    // The normal is the cross product divided by its length: here that ties the ceiling and
    // the south wall exactly (the ceiling wins, as in single precision), where multiplying by
    // the reciprocal of the length would take the south wall.
    {"( -260.5 -66.3 215.8 ) ( 212 23.4 305.5 ) ( 77.2 235.1 517.2 ) W 0 0 0 1 1",
     "( -260.5 -66.3 215.8 ) ( 212 23.4 305.5 ) ( 77.2 235.1 517.2 ) W [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 "
     "1 1"},
    // And here it leans to the south wall by a unit in the last place, where the reciprocal
    // would tie it with the ceiling, which single precision takes.
    {"( -94 -279.5 -201.3 ) ( -65.9 120.2 198.4 ) ( -209.3 197.6 275.8 ) W 0 0 0 1 1",
     "( -94 -279.5 -201.3 ) ( -65.9 120.2 198.4 ) ( -209.3 197.6 275.8 ) W [ 1 0 0 0 ] [ 0 0 -1 0 "
     "] 0 1 1",
     {warning_kind::depends_on_compiler},
     true},
    // Already in the Worldcraft 3.3 form.
    {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 1 0 0 16 ] [ 0 -1 0 -8 ] 45 0.5 2",
     copied,
     {warning_kind::face_already_valve}},
    // Neither form: short, cut off, not numbers, a patch's control point.
    {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 16 -8 0 0.5", copied, {warning_kind::face_not_standard_form}},
    {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 16 -8 0 0.5 x",
     copied,
     {warning_kind::face_not_standard_form}},
    {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 )", copied, {warning_kind::face_not_standard_form}},
    {"(", copied, {warning_kind::face_not_standard_form}},
    {"( 0 0 0 ) ( 0 1 ) ( 1 0 0 ) W 16 -8 0 0.5 2", copied, {warning_kind::face_not_standard_form}},
    {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 0x10 -8 0 0.5 2",
     copied,
     {warning_kind::face_not_standard_form}},
    {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W inf -8 0 0.5 2",
     copied,
     {warning_kind::face_not_standard_form}},
    {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 1 0 0 16 ] [ 0 -1 0 -8 ] 45 0.5",
     copied,
     {warning_kind::face_not_standard_form}},
    {"( 1 1 0 0 0 )", copied, {warning_kind::face_not_standard_form}},
};

// Each face line alone and all of them in one source, in blocks of every
// size that puts their ends elsewhere; the face writer alone gives the same
// face, and the standard reader takes exactly the lines written.
TEST(ToValveFaces, Table) {
    std::string all_in;
    std::string all_out;
    std::vector<seen_warning> all_warnings;
    std::uint64_t line = 0;
    std::uint64_t written = 0;
    std::uint64_t depending = 0;
    for (const face_case& c : face_cases) {
        const std::string expected = std::string(c.written == copied ? c.source : c.written);
        std::vector<seen_warning> warnings;
        ++line;
        for (const warning_kind kind : c.warnings) {
            warnings.push_back({1, kind});
            all_warnings.push_back({line, kind});
        }
        written += c.written != copied;
        depending += c.depends_on_compiler;
        all_in += std::string(c.source) + "\n";
        all_out += expected + "\r\n";
        for (const std::size_t block : block_sizes) {
            const pass_result r = to_valve(c.source, block);
            EXPECT_EQ(r.output, expected + "\r\n") << c.source << "\nblock " << block;
            EXPECT_EQ(r.warnings, warnings) << c.source << "\nblock " << block;
            EXPECT_EQ(r.faces.rewritten, c.written != copied ? 1u : 0u) << c.source;
            EXPECT_EQ(r.faces.depends_on_compiler, c.depends_on_compiler ? 1u : 0u) << c.source;
        }

        std::string alone;
        facefold::output_buffer out = facefold::make_output_buffer(facefold::make_sink(alone));
        facefold::face_fields fields;
        const facefold::face_result result =
            facefold::translate_standard_face(c.source, fields, out);
        facefold::flush(out);
        facefold::face_fields read;
        EXPECT_EQ(facefold::read_standard_face(c.source, read) !=
                      facefold::face_outcome::not_source_form,
                  c.written != copied)
            << c.source;
        if (c.written == copied) {
            EXPECT_EQ(result.outcome, facefold::face_outcome::not_source_form) << c.source;
            EXPECT_EQ(alone, "") << c.source;
        } else {
            EXPECT_NE(result.outcome, facefold::face_outcome::not_source_form) << c.source;
            EXPECT_EQ(alone, c.written) << c.source;
        }
    }
    // Only the face already in the Worldcraft 3.3 form reads as one.
    for (const face_case& c : face_cases) {
        facefold::face_fields read;
        const bool valve =
            c.warnings == std::vector<warning_kind>{warning_kind::face_already_valve};
        EXPECT_EQ(facefold::read_valve_face(c.source, read) !=
                      facefold::face_outcome::not_source_form,
                  valve)
            << c.source;
    }
    for (const std::size_t block : block_sizes) {
        const pass_result r = to_valve(all_in, block);
        EXPECT_EQ(r.output, all_out + "\r\n") << "block " << block;
        EXPECT_EQ(r.warnings.size(), std::min<std::size_t>(all_warnings.size(), 10));
        EXPECT_TRUE(std::equal(r.warnings.begin(), r.warnings.end(), all_warnings.begin()));
        EXPECT_EQ(r.faces.rewritten, written);
        EXPECT_EQ(r.faces.depends_on_compiler, depending);
    }
}

const std::string standard_face = "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 16 -8 0 0.5 2";
const std::string valve_face = "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 1 0 0 16 ] [ 0 -1 0 -8 ] 0 0.5 2";
const std::string map_version = "\"mapversion\" \"220\"\r\n";
const std::string brush_in = "{\n" + standard_face + "\n}\n";
const std::string brush_out = "{\r\n" + valve_face + "\r\n}\r\n";

struct pass_case {
    const char* what;
    std::string input;
    std::string output;
};

const std::vector<pass_case> pass_cases = {
    {"classname first", "{\n\"classname\" \"worldspawn\"\n\"wad\" \"a.wad\"\n" + brush_in + "}\n",
     "{\r\n\"classname\" \"worldspawn\"\r\n" + map_version + "\"wad\" \"a.wad\"\r\n" + brush_out +
         "}\r\n\r\n"},
    {"classname after another key",
     "{\n\"wad\" \"a.wad\"\n\"classname\" \"worldspawn\"\n" + brush_in + "}",
     "{\r\n\"wad\" \"a.wad\"\r\n\"classname\" \"worldspawn\"\r\n" + map_version + brush_out +
         "}\r\n"},
    {"no classname: before the first brush", "{\n\"wad\" \"a.wad\"\n" + brush_in + brush_in + "}",
     "{\r\n\"wad\" \"a.wad\"\r\n" + map_version + brush_out + brush_out + "}\r\n"},
    {"no keys", "{\n" + brush_in + "}", "{\r\n" + map_version + brush_out + "}\r\n"},
    {"no keys, no brushes: before the closing brace", "{\n}", "{\r\n" + map_version + "}\r\n"},
    {"a classname after the first brush does not decide",
     "{\n" + brush_in + "\"classname\" \"worldspawn\"\n}",
     "{\r\n" + map_version + brush_out + "\"classname\" \"worldspawn\"\r\n}\r\n"},
    {"indented classname line, blanks and tabs around and between its words",
     "{\n  \"classname\"\t \"worldspawn\" \t\n  {\n   " + standard_face + "\n  }\n}",
     "{\r\n  \"classname\"\t \"worldspawn\" \t\r\n  " + map_version + "  {\r\n   " + valve_face +
         "\r\n  }\r\n}\r\n"},
    {"indented brush brace", "{\n\t\"wad\" \"x\"\n\t{\n\t" + standard_face + "\n\t}\n}",
     "{\r\n\t\"wad\" \"x\"\r\n\t" + map_version + "\t{\r\n\t" + valve_face + "\r\n\t}\r\n}\r\n"},
    {"indented closing brace", "{\n\"wad\" \"x\"\n  }\n",
     "{\r\n\"wad\" \"x\"\r\n  " + map_version + "  }\r\n\r\n"},
    {"comments between, and a format header",
     "// Game: Quake\n// Format: Standard\n// entity 0\n{\n// the world\n\"classname\" "
     "\"worldspawn\"\n// brush 0\n" +
         brush_in + "}",
     "// Game: Quake\r\n// Format: Valve\r\n// entity 0\r\n{\r\n// the world\r\n\"classname\" "
     "\"worldspawn\"\r\n" +
         map_version + "// brush 0\r\n" + brush_out + "}\r\n"},
    {"comments do not decide where there is no classname", "{\n// brush 0\n" + brush_in + "}",
     "{\r\n// brush 0\r\n" + map_version + brush_out + "}\r\n"},
    {"classname look-alikes do not decide",
     "{\n\"classname\" \"worldspawn2\"\n\"classname\"\"worldspawn\"\n\"Classname\" "
     "\"worldspawn\"\nx\"classname\" \"worldspawn\"\n}",
     "{\r\n\"classname\" \"worldspawn2\"\r\n\"classname\"\"worldspawn\"\r\n\"Classname\" "
     "\"worldspawn\"\r\nx\"classname\" \"worldspawn\"\r\n" +
         map_version + "}\r\n"},
    {"bare brushes get none, nor does a later entity",
     brush_in + "{\n// c\n" + standard_face + "\n}\n{\n\"classname\" \"worldspawn\"\n}",
     brush_out + "{\r\n// c\r\n" + valve_face +
         "\r\n}\r\n{\r\n\"classname\" \"worldspawn\"\r\n}\r\n"},
    {"only the first entity",
     "{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"worldspawn\"\n" + brush_in + "}\n{\n}",
     "{\r\n\"classname\" \"worldspawn\"\r\n" + map_version +
         "}\r\n{\r\n\"classname\" \"worldspawn\"\r\n" + brush_out + "}\r\n{\r\n}\r\n"},
    {"a first entity closed on its own line gets none, nor does a later entity",
     "{ \"classname\" \"worldspawn\" }\n{\n\"classname\" \"func_wall\"\n" + brush_in + "}",
     "{ \"classname\" \"worldspawn\" }\r\n{\r\n\"classname\" \"func_wall\"\r\n" + brush_out +
         "}\r\n"},
    {"only the first entity, where it has no classname",
     "{\n\"wad\" \"x\"\n}\n{\n\"classname\" \"worldspawn\"\n}",
     "{\r\n\"wad\" \"x\"\r\n" + map_version + "}\r\n{\r\n\"classname\" \"worldspawn\"\r\n}\r\n"},
    {"map-version lines already there are dropped wherever they stand",
     "\"mapversion\" \"220\"\n{\n \"mapversion\"\t\"220\" \n\"classname\" "
     "\"worldspawn\"\n\"mapversion\" "
     "\"220\"\n" +
         brush_in + "}\n{\n\"mapversion\" \"220\"\n}",
     "{\r\n\"classname\" \"worldspawn\"\r\n" + map_version + brush_out + "}\r\n{\r\n}\r\n"},
    {"map-version look-alikes are copied", "{\n\"mapversion\" \"221\"\n\"mapversion\"\"220\"\n}",
     "{\r\n\"mapversion\" \"221\"\r\n\"mapversion\"\"220\"\r\n" + map_version + "}\r\n"},
    {"CR LF and CR line ends",
     "{\r\n\"classname\" \"worldspawn\"\r{\r\n" + standard_face + "\r}\r\n}\r\n",
     "{\r\n\"classname\" \"worldspawn\"\r\n" + map_version + brush_out + "}\r\n\r\n"},
    {"a UTF-8 byte-order mark before the first brace", "\xEF\xBB\xBF{\n}",
     "\xEF\xBB\xBF{\r\n" + map_version + "}\r\n"},
    {"format headers name the Worldcraft 3.3 form",
     "// Format: Standard\n// Format: Quake2\n// Format: Quake3 (legacy)\n",
     "// Format: Valve\r\n// Format: Quake2 (Valve)\r\n// Format: Quake3 (Valve)\r\n\r\n"},
    {"format headers keep the blanks and tabs around them",
     " \t// Format: Standard\t \n\t// Format: Quake2 \n  // Format: Quake3 (legacy)\t",
     " \t// Format: Valve\t \r\n\t// Format: Quake2 (Valve) \r\n  // Format: Quake3 (Valve)\t\r\n"},
    {"only whole format headers are rewritten",
     "// format: Standard\n// Format:  Standard\n// Format: Quake3\nx// Format: Standard\n// "
     "Format: Standard x",
     "// format: Standard\r\n// Format:  Standard\r\n// Format: Quake3\r\nx// Format: "
     "Standard\r\n// Format: Standard x\r\n"},
};

// The axes a face of rotation 0 is written with: those of the base plane
// that base_plane_for gives for the normal, the cross product of the points
// divided by its length. Edges of every direction, some so long that the
// cross product rounds and its parts come out equal or nearly so, give the
// ties and near ties between base planes.
TEST(ToValveFaces, BasePlanesAsTheCompilersChooseThem) {
    namespace geometry = facefold::plane_geometry;
    const double parts[] = {0, 1, -1, 2, 94906267, -94906266};
    const auto text = [](double v) { return std::to_string(static_cast<long long>(v)); };
    const auto axis_text = [&](const geometry::vec& a) {
        return "[ " + text(a[0]) + " " + text(a[1]) + " " + text(a[2]) + " 0 ]";
    };
    std::string source;
    std::vector<std::string> expected;
    const double p1[3] = {5, -7, 11};
    for (const double ax : parts) {
        for (const double ay : parts) {
            for (const double az : {0.0, 1.0, -94906266.0}) {
                for (const double bx : parts) {
                    for (const double by : {0.0, 1.0, -1.0, 94906267.0}) {
                        for (const double bz : parts) {
                            const double points[9] = {p1[0] + ax, p1[1] + ay, p1[2] + az,
                                                      p1[0],      p1[1],      p1[2],
                                                      p1[0] + bx, p1[1] + by, p1[2] + bz};
                            std::string line;
                            for (int i = 0; i < 9; i += 3) {
                                line += "( " + text(points[i]) + " " + text(points[i + 1]) + " " +
                                        text(points[i + 2]) + " ) ";
                            }
                            source += line + "W 0 0 0 1 1\n";
                            const facefold::plane_cross c = facefold::cross_of(points);
                            const double l =
                                std::sqrt(c.c[0] * c.c[0] + c.c[1] * c.c[1] + c.c[2] * c.c[2]);
                            const geometry::vec normal =
                                l > 0 && l <= DBL_MAX
                                    ? geometry::vec{{c.c[0] / l, c.c[1] / l, c.c[2] / l}}
                                    : geometry::vec{{0, 0, 0}};
                            const geometry::base_plane& base = geometry::base_plane_for(normal);
                            expected.push_back(line + "W " + axis_text(base.s_axis) + " " +
                                               axis_text(base.t_axis) + " 0 1 1");
                        }
                    }
                }
            }
        }
    }
    const pass_result r = to_valve(source, facefold::read_block_size);
    std::size_t at = 0;
    for (const std::string& face : expected) {
        const std::size_t end = r.output.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(r.output.substr(at, end - at), face);
        at = end + 2;
    }
}

// Faces about halfway between two base planes, two for each pair of the
// double-precision choice (floor and ceiling, the walls across x, across
// y), where a compiler working in single precision takes another plane:
// each is counted as depending on the compiler.
TEST(ToValveFaces, FortyFiveDegreeFacesOnEveryPairOfBasePlanes) {
    namespace geometry = facefold::plane_geometry;
    const char* const faces[] = {
        "( -241.4 -218.5 -137.9 ) ( -241.4 -218.5 -120.9 ) ( -249.8 -210.1 -120.9 ) W 0 0 0 1 1",
        "( -105.4 -227.6 -257.8 ) ( -105.4 -150.8 -257.8 ) ( -302.2 -150.8 -61 ) W 0 0 0 1 1",
        "( 150.5 179.7 -183.7 ) ( 150.5 -5.9 -183.7 ) ( 299.3 -5.9 -332.5 ) W 0 0 0 1 1",
        "( -216 34 -173.6 ) ( -202.7 34 -173.6 ) ( -202.7 -18.3 -121.3 ) W 0 0 0 1 1",
        "( 214.7 129.1 142.9 ) ( 270.6 129.1 142.9 ) ( 270.6 317.7 -45.7 ) W 0 0 0 1 1",
        "( 280.5 173.9 -88.4 ) ( 49.3 173.9 -88.4 ) ( 49.3 139.4 -53.9 ) W 0 0 0 1 1",
    };
    std::string source;
    std::vector<seen_warning> expected;
    int pairs_seen[3] = {0, 0, 0};
    std::uint64_t line = 0;
    for (const char* face : faces) {
        double points[9];
        const char* p = face;
        for (double& coordinate : points) {
            while (*p == '(' || *p == ')' || *p == ' ') {
                ++p;
            }
            char* end = nullptr;
            coordinate = std::strtod(p, &end);
            p = end;
        }
        const facefold::plane_cross c = facefold::cross_of(points);
        const double l = std::sqrt(c.c[0] * c.c[0] + c.c[1] * c.c[1] + c.c[2] * c.c[2]);
        const geometry::vec normal = {{c.c[0] / l, c.c[1] / l, c.c[2] / l}};
        const int base =
            static_cast<int>(&geometry::base_plane_for(normal) - geometry::base_planes);
        ASSERT_GE(facefold::other_single_precision_base(points, base), 0) << face;
        ++pairs_seen[base / 2];
        source += std::string(face) + "\n";
        expected.push_back({++line, warning_kind::depends_on_compiler});
    }
    EXPECT_EQ(pairs_seen[0] * pairs_seen[1] * pairs_seen[2], 8);
    const pass_result r = to_valve(source, facefold::read_block_size);
    EXPECT_EQ(r.warnings, expected);
    EXPECT_EQ(r.faces.depends_on_compiler, 6u);
}

TEST(ToValvePass, MapVersionLineAndFormatHeader) {
    for (const pass_case& c : pass_cases) {
        for (const std::size_t block : block_sizes) {
            const pass_result r = to_valve(c.input, block);
            EXPECT_EQ(r.output, c.output) << c.what << ", block " << block;
            EXPECT_EQ(r.warnings, std::vector<seen_warning>{}) << c.what;
        }
    }
}

// Without the option nothing changes, and the standard faces are counted
// for the note that says the map is standard already.
TEST(ToValvePass, StandardFacesAreCountedInTheOtherDirection) {
    const std::string input = "{\n\"classname\" \"worldspawn\"\n{\n" + standard_face + "\n" +
                              standard_face + " 0 8 0\n( 1 1 0 0 0 )\n}\n}";
    facefold::memory_source memory{input};
    facefold::line_reader reader = facefold::make_line_reader(facefold::make_source(memory));
    std::string output;
    facefold::output_buffer out = facefold::make_output_buffer(facefold::make_sink(output));
    facefold::pass_report report;
    EXPECT_EQ(facefold::convert_lines(reader, out, report), facefold::pass_status::completed);
    facefold::flush(out);
    EXPECT_EQ(output, "{\r\n\"classname\" \"worldspawn\"\r\n{\r\n" + standard_face + "\r\n" +
                          standard_face + " 0 8 0\r\n( 1 1 0 0 0 )\r\n}\r\n}\r\n");
    EXPECT_EQ(report.faces.rewritten, 0u);
    EXPECT_EQ(report.faces.standard_form, 2u);
    EXPECT_EQ(report.warnings.count, 3u); // each face line not in the Worldcraft 3.3 form
}

TEST(ToValvePass, WarningTexts) {
    EXPECT_STREQ(facefold::warning_text(warning_kind::face_already_valve),
                 "face line already in Worldcraft 3.3 form, copied unchanged");
    EXPECT_STREQ(facefold::warning_text(warning_kind::face_not_standard_form),
                 "face line not in standard form, copied unchanged");
    EXPECT_STREQ(facefold::warning_text(warning_kind::collinear_points),
                 "face points are collinear: no plane, the floor's texture axes written");
}

} // namespace
