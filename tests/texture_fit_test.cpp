// Texture alignment of rewritten faces, checked by evaluating both
// projections here, at points of each face's plane: the Worldcraft 3.3 one
// from the source's axes and the standard one from the written numbers, the
// way a standard compiler derives its axes.
#include "convert/face_line.hpp"

#include "texture_projection.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using facefold::alignment_note;
using namespace projection;
struct face_row {
    const char* what;
    v3 normal; // {0, 0, 0}: collinear points
    v3 through;
    v3 u;
    double u_offset;
    v3 v;
    double v_offset;
    double rotation, u_scale, v_scale;
    alignment_note plain; // what the plain conversion tells of the face
    // The three points as written, in place of `normal` and `through`.
    const char* points = nullptr;
    // The five numbers --keep-alignment writes, where the row tells them.
    const char* kept = nullptr;
    // The option's fit looks the same only on the base plane chosen in
    // double precision (the plain conversion then counts it as no fit the
    // option keeps).
    bool fit_depends = false;
};

constexpr double sqrt_half = 0.70710678118654752;
constexpr double r30c = 0.86602540378443865, r30s = 0.5;
const double slope = 1 / std::sqrt(1.01);

const face_row face_rows[] = {
    {"floor", {0, 0, 1}, {0, 0, 0}, {1, 0, 0}, 16, {0, -1, 0}, -8, 0, 1, 1, alignment_note::same},
    {"ceiling", {0, 0, -1}, {0, 0, 64}, {1, 0, 0}, 0, {0, -1, 0}, 0, 0, 1, 1, alignment_note::same},
    {"west wall", {1, 0, 0}, {0, 0, 0}, {0, 1, 0}, 0, {0, 0, -1}, 0, 0, 1, 1, alignment_note::same},
    {"east wall",
     {-1, 0, 0},
     {0, 0, 0},
     {0, 1, 0},
     3,
     {0, 0, -1},
     0,
     0,
     1,
     1,
     alignment_note::same},
    {"south wall",
     {0, 1, 0},
     {0, 0, 0},
     {1, 0, 0},
     0,
     {0, 0, -1},
     5,
     0,
     2,
     2,
     alignment_note::same},
    {"north wall",
     {0, -1, 0},
     {0, 0, 0},
     {1, 0, 0},
     0,
     {0, 0, -1},
     0,
     0,
     1,
     1,
     alignment_note::same},
    {"east wall mirrored, as some editors write it",
     {-1, 0, 0},
     {704, 1824, 576},
     {0, -1, 0},
     112,
     {0, 0, -1},
     0,
     0,
     1,
     1,
     alignment_note::differs_fixable},
    {"mirrored ceiling",
     {0, 0, -1},
     {0, 0, 0},
     {1, 0, 0},
     0,
     {0, 1, 0},
     0,
     0,
     1,
     1,
     alignment_note::differs_fixable},
    {"45 degrees between floor and west wall: the floor wins",
     {1, 0, 1},
     {0, 0, 0},
     {1, 0, 0},
     0,
     {0, -1, 0},
     0,
     0,
     1,
     1,
     alignment_note::same},
    {"45 degrees between ceiling and south wall: the ceiling wins",
     {0, 1, -1},
     {0, 0, 0},
     {1, 0, 0},
     0,
     {0, -1, 0},
     0,
     0,
     1,
     1,
     alignment_note::same},
    {"45 degrees, axes along the face",
     {0, 1, -1},
     {0, 0, 0},
     {1, 0, 0},
     0,
     {0, -sqrt_half, -sqrt_half},
     0,
     0,
     1,
     1,
     alignment_note::differs_fixable},
    {"gentle slope, axes along the face",
     {0.1, 0, 1},
     {0, 0, 0},
     {slope, 0, -0.1 * slope},
     0,
     {0, -1, 0},
     0,
     0,
     1,
     1,
     alignment_note::differs_fixable},
    {"steep slope, axes along the face",
     {1, 0, 0.3},
     {128, 0, -64},
     {0, 1, 0},
     4,
     {0.3 / std::sqrt(1.09), 0, -1 / std::sqrt(1.09)},
     12,
     0,
     1,
     1,
     alignment_note::differs_fixable},
    {"rotated texture, rotation given",
     {0, 0, 1},
     {0, 0, 0},
     {r30c, r30s, 0},
     0,
     {r30s, -r30c, 0},
     0,
     30,
     1,
     1,
     alignment_note::same},
    {"rotated texture, rotation not given",
     {0, 0, 1},
     {0, 0, 0},
     {r30c, r30s, 0},
     7,
     {r30s, -r30c, 0},
     9,
     0,
     1,
     1,
     alignment_note::differs_fixable},
    {"wall rotation given beside axes that already hold it",
     {1, 0, 0},
     {-256, 256, 256},
     {0, 1, 0},
     0,
     {0, 0, -1},
     16,
     90,
     1,
     1,
     alignment_note::differs_fixable},
    {"mirrored and rotated",
     {0, 0, 1},
     {0, 0, 0},
     {-r30c, -r30s, 0},
     0,
     {r30s, -r30c, 0},
     0,
     30,
     1,
     1,
     alignment_note::differs_fixable},
    {"negative scale given as such",
     {0, 0, 1},
     {0, 0, 0},
     {1, 0, 0},
     0,
     {0, -1, 0},
     0,
     0,
     -2,
     1,
     alignment_note::same},
    {"zero scale counts as 1",
     {0, 0, 1},
     {0, 0, 0},
     {1, 0, 0},
     0,
     {0, -1, 0},
     0,
     0,
     0,
     1,
     alignment_note::same},
    {"tiny scales on a slope",
     {0.2, 0.1, 1},
     {0, 0, 0},
     {1 / std::sqrt(1.04), 0, -0.2 / std::sqrt(1.04)},
     0.5,
     {0, -1, 0},
     0.25,
     0,
     0.001,
     0.002,
     alignment_note::differs},
    {"tiny scales, rotated",
     {0, 0, 1},
     {0, 0, 0},
     {r30c, r30s, 0},
     0.5,
     {r30s, -r30c, 0},
     0.25,
     0,
     0.001,
     0.002,
     alignment_note::differs_fixable},
    {"far from the origin",
     {0, 0.2, 1},
     {30000, -25000, 12000},
     {1, 0, 0},
     1234.5,
     {0, -1 / std::sqrt(1.04), 0.2 / std::sqrt(1.04)},
     -77.25,
     0,
     0.25,
     0.5,
     alignment_note::differs_fixable},
    {"sheared axes",
     {0, 0, 1},
     {0, 0, 0},
     {1, 0, 0},
     0,
     {sqrt_half, -sqrt_half, 0},
     0,
     0,
     1,
     1,
     alignment_note::differs},
    {"sheared on a slope",
     {0.6, -0.8, 0.16},
     {-55.7, 190.7, 28},
     {0, 0, -1},
     0,
     {-0.8, -0.6, 0},
     19,
     90,
     0.5,
     0.5,
     alignment_note::differs},
    {"collinear points",
     {0, 0, 0},
     {0, 0, 0},
     {1, 0, 0},
     0,
     {0, -1, 0},
     0,
     45,
     1,
     1,
     alignment_note::same},
    {"an axis along the normal",
     {0, 0, 1},
     {0, 0, 0},
     {0, 0, 1},
     0,
     {0, -1, 0},
     0,
     45,
     1,
     1,
     alignment_note::axis_along_normal},
    {"U along the normal of the plane x = 8: one stripe smeared across the face",
     {},
     {},
     {1, 0, 0},
     -8,
     {0, -1, 0},
     23.9999,
     0,
     1,
     0.958333,
     alignment_note::axis_along_normal,
     "( 8 115 -1 ) ( 8 23 -1 ) ( 8 23 0 )",
     "-8 23.9999 0 1 0.958333"},
    {"a wall at 45 degrees that a compiler in single precision puts on the other axes",
     {},
     {},
     {0, 1, 0},
     -40,
     {0, 0, -1},
     -46,
     0,
     1,
     1,
     alignment_note::depends_on_compiler,
     "( -2464.83 -1088 -15 ) ( -2424 -1047.17 -15 ) ( -2464.83 -1088 -14 )",
     "-40 -46 0 1 1"},
    {"fitted for the floor, shown with a wall's axes by a compiler in single precision",
     {},
     {},
     {1, 0, 0},
     -22.5,
     {0, -0.707107, -0.707107},
     22.468,
     0,
     4,
     4,
     alignment_note::differs,
     "( -198 291.23044737829952 16.88730162779191 ) ( -38 313.85786437626905 39.514718625761432 ) "
     "( -38 291.23044737829952 16.88730162779191 )",
     "-22.5 70.9654897 0 4 2.82842625",
     true},
    // The fit's edge cases, all on the ceiling.
    {"a turn of 179 degrees, which is no half turn",
     {},
     {},
     {-0.9998476951563913, 0.01745240643728351, 0},
     0,
     {0.01745240643728351, 0.9998476951563913, 0},
     0,
     179,
     1,
     1,
     alignment_note::same,
     "( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 )",
     "0 0 179 1 1"},
    {"axes turned by -33.69 degrees: the fit's rotation in [0, 360)",
     {},
     {},
     {0.8320502943378437, -0.5547001962252291, 0},
     0,
     {-0.5547001962252291, -0.8320502943378437, 0},
     0,
     0,
     1,
     1,
     alignment_note::differs_fixable,
     "( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 )",
     "0 0 326.309932 1 1"},
    {"the same axes far along x: the rotation is rounded before the shifts follow from it",
     {},
     {},
     {0.8320502943378437, -0.5547001962252291, 0},
     0,
     {-0.5547001962252291, -0.8320502943378437, 0},
     0,
     0,
     1,
     1,
     alignment_note::differs_fixable,
     "( 12345 0 0 ) ( 12346 0 0 ) ( 12345 1 0 )",
     "0.000056653098 0.0000849796461 326.309932 1 1"},
    {"axes a billionth off the world's: noise, no turn",
     {},
     {},
     {1, 0.000000001, 0},
     0,
     {0, -1, 0},
     0,
     45,
     1,
     1,
     alignment_note::differs_fixable,
     "( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 )",
     "0 0 0 1 1"},
    {"a half turn, a quarter from the written rotation: the U scale stays positive",
     {},
     {},
     {-1, 0, 0},
     0,
     {0, -1, 0},
     0,
     90,
     1,
     1,
     alignment_note::differs_fixable,
     "( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 )",
     "0 0 180 1 -1"},
    {"no turn, a quarter from the written rotation, mirrored: the U scale stays negative",
     {},
     {},
     {1, 0, 0},
     0,
     {0, -1, 0},
     0,
     90,
     -1,
     1,
     alignment_note::differs_fixable,
     "( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 )",
     "0 0 0 -1 1"},
};

struct built_face {
    face_points points;
    std::string line;
};

std::string number(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

built_face build(const face_row& row) {
    built_face f;
    if (row.points != nullptr) {
        std::istringstream in(row.points);
        std::string bracket;
        for (v3& p : f.points) {
            in >> bracket >> p[0] >> p[1] >> p[2] >> bracket;
        }
    } else if (row.normal == v3{0, 0, 0}) {
        f.points = {v3{0, 0, 0}, v3{1, 1, 1}, v3{2, 2, 2}};
    } else {
        // Two in-plane directions with (p0 - p1) x (p2 - p1) along the normal.
        const v3 n = unit(row.normal);
        const v3 helper = std::fabs(n[0]) < 0.9 ? v3{1, 0, 0} : v3{0, 1, 0};
        const v3 e1 = unit(cross(n, helper));
        const v3 e2 = cross(n, e1);
        f.points = {add(row.through, e2, 64), row.through, add(row.through, e1, 64)};
    }
    std::string& l = f.line;
    if (row.points != nullptr) {
        l = std::string(row.points) + " ";
    } else {
        for (const v3& p : f.points) {
            l += "( " + number(p[0]) + " " + number(p[1]) + " " + number(p[2]) + " ) ";
        }
    }
    l += "TEX [ " + number(row.u[0]) + " " + number(row.u[1]) + " " + number(row.u[2]) + " " +
         number(row.u_offset) + " ] [ " + number(row.v[0]) + " " + number(row.v[1]) + " " +
         number(row.v[2]) + " " + number(row.v_offset) + " ] " + number(row.rotation) + " " +
         number(row.u_scale) + " " + number(row.v_scale);
    return f;
}

valve_texture texture_of(const face_row& row) {
    return {row.u, row.u_offset, row.v, row.v_offset, row.u_scale, row.v_scale};
}

// The five numbers after the texture name, as a compiler reads them.
standard_values written_values(const std::string& written) {
    std::istringstream in(written.substr(written.find(" TEX ") + 5));
    std::vector<double> v;
    for (std::string token; in >> token;) {
        v.push_back(std::strtod(token.c_str(), nullptr));
    }
    EXPECT_EQ(v.size(), 5u) << written;
    v.resize(5);
    return {v[0], v[1], v[2], v[3], v[4]};
}

std::string translate(const std::string& line, bool keep, facefold::face_result& result) {
    std::string written;
    facefold::output_buffer out = facefold::make_output_buffer(facefold::make_sink(written));
    facefold::face_fields fields;
    result = facefold::translate_face(line, fields, out, {keep});
    facefold::flush(out);
    return written;
}

// The five numbers after the texture name, as written.
std::string written_numbers(const std::string& written) {
    std::string numbers = written.substr(written.find(" TEX ") + 5);
    return numbers.substr(0, numbers.find_last_not_of(' ') + 1);
}

// What this file's own evaluation says of a face written with `values`:
// the note it should get, if it is no face without a plane and the fit's
// exactness is given (`fixable`).
alignment_note evaluated_note(const built_face& f, const face_row& row,
                              const standard_values& values, bool fixable) {
    if (axis_along_normal(f.points, texture_of(row))) {
        return alignment_note::axis_along_normal;
    }
    switch (verdict_of(f.points, texture_of(row), values)) {
    case verdict::same:
        return alignment_note::same;
    case verdict::depends_on_compiler:
        return alignment_note::depends_on_compiler;
    case verdict::differs:
        break;
    }
    return fixable ? alignment_note::differs_fixable : alignment_note::differs;
}

// What the option tells of the face.
alignment_note kept_note(const face_row& row) {
    if (row.fit_depends) {
        return alignment_note::depends_on_compiler;
    }
    return row.plain == alignment_note::differs_fixable ? alignment_note::same : row.plain;
}

TEST(TextureAlignment, PlainConversionTellsWhichFacesLookDifferent) {
    for (const face_row& row : face_rows) {
        const built_face f = build(row);
        facefold::face_result result;
        const std::string written = translate(f.line, false, result);
        EXPECT_EQ(result.alignment, row.plain) << row.what << "\n" << f.line;
        // The verdict agrees with this file's own evaluation of what is
        // written, in both precisions of the base plane.
        if (!collinear(f.points)) {
            const bool fixable = kept_note(row) == alignment_note::same;
            EXPECT_EQ(evaluated_note(f, row, written_values(written), fixable), row.plain)
                << row.what << "\n"
                << written;
        }
    }
}

TEST(TextureAlignment, KeepAlignmentKeepsEveryFaceThatCanBeKept) {
    for (const face_row& row : face_rows) {
        const built_face f = build(row);
        facefold::face_result result;
        const std::string written = translate(f.line, true, result);
        const standard_values values = written_values(written);
        const alignment_note note = kept_note(row);
        EXPECT_EQ(result.alignment, note) << row.what;
        if (row.kept != nullptr) {
            EXPECT_EQ(written_numbers(written), row.kept) << row.what;
        }
        if (row.plain == alignment_note::same || row.plain == alignment_note::depends_on_compiler ||
            row.plain == alignment_note::axis_along_normal) {
            // Faces that already look the same, or that no fit can keep,
            // keep their own numbers.
            EXPECT_EQ(values.u_offset, row.u_offset) << row.what << "\n" << written;
            EXPECT_EQ(values.v_offset, row.v_offset) << row.what;
            EXPECT_EQ(values.rotation, row.rotation) << row.what;
            EXPECT_EQ(values.u_scale, row.u_scale) << row.what;
            EXPECT_EQ(values.v_scale, row.v_scale) << row.what;
            continue;
        }
        EXPECT_EQ(evaluated_note(f, row, values, false),
                  note == alignment_note::same ? alignment_note::same
                  : note == alignment_note::depends_on_compiler
                      ? alignment_note::depends_on_compiler
                      : alignment_note::differs)
            << row.what << "\n"
            << f.line << "\n"
            << written;
        const look_check look = compare_looks(f.points, texture_of(row), values);
        EXPECT_TRUE(look.s_same) << row.what << "\n" << f.line << "\n" << written;
        EXPECT_GE(values.rotation, 0) << row.what;
        EXPECT_LT(values.rotation, 360) << row.what;
    }
}

// A pass reads all its faces into one set of fields, which keeps what faces
// alike in all but their place have in common: every face must come out as
// it does on its own, whatever came before it.
TEST(TextureAlignment, FacesAlikeButForTheirPlaceComeOutAsOnTheirOwn) {
    std::vector<std::string> lines;
    for (const v3 shift : {v3{0, 0, 0}, v3{64, -32, 16}, v3{0, 0, 0}, v3{0.5, 1024, -7}}) {
        for (face_row row : face_rows) {
            row.through = add(row.through, shift, 1);
            row.u_offset += shift[0];
            lines.push_back(build(row).line);
        }
    }
    // Scales a few units in the last place apart, on either side of a
    // halfway case of nine digits: their fits are written 0.12345679 and
    // 0.123456789, so neither may take the other's shape.
    for (const char* scale :
         {"0.12345678950000001", "0.12345678949999999", "0.12345678950000001"}) {
        lines.push_back(std::string("( 0 0 0 ) ( 0 64 0 ) ( 64 0 0 ) T [ 0.6 0.8 0 0 ] "
                                    "[ -0.8 0.6 0 0 ] 0 ") +
                        scale + " 1");
    }
    // Faces on a slanted plane that differ from the one before in one word
    // of what they share (the plane's direction, each part of each axis,
    // the scales and the rotation), each after the face it differs from.
    const std::string turned =
        "( 0 0 0 ) ( 0 64 0 ) ( 64 0 8 ) T [ 0.6 0.8 0 0 ] [ -0.8 0.6 0 0 ] 0 2 1";
    for (const char* other :
         {"( 0 0 0 ) ( 0 64 0 ) ( 64 0 16 ) T [ 0.6 0.8 0 0 ] [ -0.8 0.6 0 0 ] 0 2 1",
          "( 0 0 0 ) ( 0 64 0 ) ( 64 0 8 ) T [ 0.5 0.8 0 0 ] [ -0.8 0.6 0 0 ] 0 2 1",
          "( 0 0 0 ) ( 0 64 0 ) ( 64 0 8 ) T [ 0.6 0.7 0 0 ] [ -0.8 0.6 0 0 ] 0 2 1",
          "( 0 0 0 ) ( 0 64 0 ) ( 64 0 8 ) T [ 0.6 0.8 0.5 0 ] [ -0.8 0.6 0 0 ] 0 2 1",
          "( 0 0 0 ) ( 0 64 0 ) ( 64 0 8 ) T [ 0.6 0.8 0 0 ] [ -0.7 0.6 0 0 ] 0 2 1",
          "( 0 0 0 ) ( 0 64 0 ) ( 64 0 8 ) T [ 0.6 0.8 0 0 ] [ -0.8 0.5 0 0 ] 0 2 1",
          "( 0 0 0 ) ( 0 64 0 ) ( 64 0 8 ) T [ 0.6 0.8 0 0 ] [ -0.8 0.6 0.5 0 ] 0 2 1",
          "( 0 0 0 ) ( 0 64 0 ) ( 64 0 8 ) T [ 0.6 0.8 0 0 ] [ -0.8 0.6 0 0 ] 0 3 1",
          "( 0 0 0 ) ( 0 64 0 ) ( 64 0 8 ) T [ 0.6 0.8 0 0 ] [ -0.8 0.6 0 0 ] 0 2 3",
          "( 0 0 0 ) ( 0 64 0 ) ( 64 0 8 ) T [ 0.6 0.8 0 0 ] [ -0.8 0.6 0 0 ] 250 2 1"}) {
        lines.push_back(turned);
        lines.push_back(other);
    }
    // With one slot, every face meets the shape of the face before it.
    for (const int slot_bits : {facefold::alignment_memo::most_slot_bits, 0}) {
        for (const bool keep : {false, true}) {
            facefold::face_fields shared;
            shared.memo.slot_bits = slot_bits;
            for (const std::string& line : lines) {
                std::string written;
                facefold::output_buffer out =
                    facefold::make_output_buffer(facefold::make_sink(written));
                const facefold::face_result together =
                    facefold::translate_face(line, shared, out, {keep});
                facefold::flush(out);
                facefold::face_result alone;
                EXPECT_EQ(written, translate(line, keep, alone)) << line;
                EXPECT_EQ(together.alignment, alone.alignment) << line;
            }
        }
    }
}

TEST(TextureAlignment, FittedNumbersAreShortPlainDecimals) {
    facefold::face_result result;
    // A mirrored east wall keeps its rotation and shows the mirror as a negative scale.
    EXPECT_EQ(translate("( 704 1824 576 ) ( 704 1792 576 ) ( 704 1792 448 ) T [ -2.22045e-16 -1 0 "
                        "112 ] [ 0 0 -1 0 ] 0 1 1",
                        true, result),
              "( 704 1824 576 ) ( 704 1792 576 ) ( 704 1792 448 ) T 112 0 0 -1 1 ");
    // The mirror keeps the face's own shifts, written as the writer writes
    // them, whatever their texts.
    EXPECT_EQ(translate("( 704 1824 576 ) ( 704 1792 576 ) ( 704 1792 448 ) T [ -2.22045e-16 -1 0 "
                        "112.50 ] [ 0 0 -1 -0 ] 0 1 1",
                        true, result),
              "( 704 1824 576 ) ( 704 1792 576 ) ( 704 1792 448 ) T 112.5 0 0 -1 1 ");
    EXPECT_EQ(translate("( 704 1824 576 ) ( 704 1792 576 ) ( 704 1792 448 ) T [ -2.22045e-16 -1 0 "
                        "1.125e2 ] [ 0 0 -1 -7.25 ] 0 1 1",
                        true, result),
              "( 704 1824 576 ) ( 704 1792 576 ) ( 704 1792 448 ) T 112.5 -7.25 0 -1 1 ");
    // Nine significant digits at most, no exponent, no trailing zeros.
    EXPECT_EQ(translate("( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) T [ 1 0 0 0.1000000001 ] [ 0 -1 0 -0.0 ] "
                        "0 1.234567891e-4 1e-7 8 0 0",
                        true, result),
              "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) T 0.1 0 0 0.000123456789 0.0000001 8 0 0 ");
    EXPECT_EQ(result.alignment, alignment_note::same);
    // Noise in the axes that leaves a turn 8e-8 degrees short of a quarter,
    // which nine digits would still show, is no turn.
    EXPECT_EQ(translate("( 0 0 0 ) ( 0 64 0 ) ( 64 0 0 ) T [ 1.4e-09 1 0 0 ] [ 1 -1.4e-09 0 0 ] "
                        "0 1 1",
                        true, result),
              "( 0 0 0 ) ( 0 64 0 ) ( 64 0 0 ) T 0 0 90 1 1 ");
}

// Without --keep-alignment the note counts the faces that the option would
// keep, mostly told from the fitted shifts before they are rounded to nine
// digits; where the rounding decides, the verdict must still be the one
// the option's own fit gives. Large shifts on turned axes show it.
TEST(TextureAlignment, ThePlainVerdictOnAFitIsTheOptionsOwn) {
    int kept = 0;
    for (const char* shift :
         {"0.5", "999999.999", "1234567.8949", "1234567.8951", "12345678.904", "12345678.95",
          "-98765432.1", "123456789.4", "5000000.0049", "-5000000.0051", "2.5e8", "7654321.0987"}) {
        for (const char* points :
             {"( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 )", "( 1000 2000 0 ) ( 1000 2001 0 ) ( 1001 2000 0 )"}) {
            const std::string line = std::string(points) + " T [ 0.8660254037844387 -0.5 0 " +
                                     shift + " ] [ -0.5 -0.8660254037844387 0 " + shift +
                                     " ] 0 1 1";
            facefold::face_result plain;
            facefold::face_result keep;
            translate(line, false, plain);
            translate(line, true, keep);
            EXPECT_NE(plain.alignment, alignment_note::same) << line;
            EXPECT_EQ(plain.alignment == alignment_note::differs_fixable,
                      keep.alignment == alignment_note::same)
                << line;
            kept += keep.alignment == alignment_note::same;
        }
    }
    // Both verdicts occur.
    EXPECT_GT(kept, 4);
    EXPECT_LT(kept, 24);
}

// The same over faces of every kind: planes in every direction, t axes
// sheared from nothing to far beyond the rule's tolerance (and right at
// it), nearly parallel axes, scales and shifts small and huge, rotations
// anywhere. Without the option the note's verdict on the fit is told
// mostly without working the fit out; it must be the option's own.
TEST(TextureAlignment, ThePlainVerdictOnAnyFitIsTheOptionsOwn) {
    std::mt19937_64 rng(41);
    const auto uniform = [&rng](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(rng);
    };
    const double shears[] = {0, 1e-7, 5e-5, 9.9e-5, 1e-4, 1.01e-4, 2e-4, 1e-3, 0.3, 1.4};
    int kept = 0;
    int differ = 0;
    for (int i = 0; i < 20000; ++i) {
        // Three points: on the grid, or anywhere.
        double p[9];
        const bool grid = i % 3 != 0;
        for (double& c : p) {
            c = grid ? std::round(uniform(-64, 64)) * 16 : uniform(-5000, 5000);
        }
        if (i % 7 == 0) { // a plane along the world's axes
            p[2] = p[5] = p[8] = std::round(uniform(-100, 100));
        }
        // The u axis anywhere, the v axis across it and sheared.
        const double a = uniform(0, 6.283185307179586);
        const double b = uniform(-1.5, 1.5);
        const double u[3] = {std::cos(a) * std::cos(b), std::sin(a) * std::cos(b), std::sin(b)};
        const double w[3] = {-std::sin(a), std::cos(a), 0};
        const double shear = shears[rng() % 10] * (rng() % 2 ? 1 : -1);
        double v[3];
        for (int k = 0; k < 3; ++k) {
            v[k] = w[k] + shear * u[k];
        }
        const double scales[] = {1, -1, 0.5, 2, 0.25, -8, uniform(-4, 4)};
        const double shift_size = i % 5 == 0 ? 1e7 : (i % 5 == 1 ? 1e3 : 64);
        char line[512];
        std::snprintf(line, sizeof line,
                      "( %.17g %.17g %.17g ) ( %.17g %.17g %.17g ) ( %.17g %.17g %.17g ) T "
                      "[ %.17g %.17g %.17g %.9g ] [ %.17g %.17g %.17g %.9g ] %.9g %.9g %.9g",
                      p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], u[0], u[1], u[2],
                      uniform(-shift_size, shift_size), v[0], v[1], v[2],
                      uniform(-shift_size, shift_size), uniform(-720, 720), scales[rng() % 7],
                      scales[rng() % 7]);
        facefold::face_result plain;
        facefold::face_result keep;
        translate(line, false, plain);
        translate(line, true, keep);
        if (plain.alignment == alignment_note::same) {
            continue;
        }
        ASSERT_EQ(plain.alignment == alignment_note::differs_fixable,
                  keep.alignment == alignment_note::same)
            << line;
        kept += keep.alignment == alignment_note::same;
        differ += keep.alignment != alignment_note::same;
    }
    // Both verdicts, many times.
    EXPECT_GT(kept, 1000);
    EXPECT_GT(differ, 1000);
}

} // namespace

// Faces at and about 45 degrees between two base planes, on points that
// are integers, fractions, or far from the origin, textured with the axes
// of either base plane or turned: both modes tell what this file's own
// evaluation of the base plane in both precisions tells.
TEST(TextureAlignment, FortyFiveDegreeFacesAsBothPrecisionsShowThem) {
    std::mt19937_64 rng(45);
    const auto uniform = [&rng](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(rng);
    };
    const double tilts[] = {0, 1e-12, -1e-12, 1e-9, -1e-9, 1e-7, -1e-7, 3e-6, -3e-6, 1e-3};
    int depends[2] = {0, 0};
    for (int i = 0; i < 6000; ++i) {
        // The normal between axes j and k, a little out of that plane.
        const int j = static_cast<int>(rng() % 3);
        const int k = (j + 1 + static_cast<int>(rng() % 2)) % 3;
        const double angle = 0.7853981633974483 + tilts[rng() % 10];
        v3 n{0, 0, 0};
        n[j] = std::cos(angle) * (rng() % 2 ? 1 : -1);
        n[k] = std::sin(angle) * (rng() % 2 ? 1 : -1);
        n[3 - j - k] = i % 3 == 0 ? uniform(-0.3, 0.3) : 0;
        n = unit(n);
        const v3 helper = std::fabs(n[0]) < 0.9 ? v3{1, 0, 0} : v3{0, 1, 0};
        const v3 e1 = unit(cross(n, helper));
        const v3 e2 = cross(n, e1);
        const double far = i % 4 == 0 ? 30000 : 2000;
        v3 p1{uniform(-far, far), uniform(-far, far), uniform(-far, far)};
        const double size = i % 5 == 0 ? uniform(0.5, 4) : uniform(16, 512);
        face_points points = {add(p1, e2, size), p1, add(p1, e1, size)};
        if (i % 2 == 0) { // on the grid, as most editors write them
            for (v3& p : points) {
                for (double& c : p) {
                    c = std::round(c);
                }
            }
        }
        if (collinear(points)) {
            continue;
        }
        // The axes of one of the two base planes, or turned ones.
        const int plane = rng() % 2 ? double_base(points) : single_base(points);
        v3 u = base_vector(plane, 1);
        v3 v = base_vector(plane, 2);
        if (i % 7 == 0) {
            u = unit(add(u, v, 0.3));
            v = unit(add(v, u, -dot(u, v)));
        }
        const valve_texture tex{u, uniform(-64, 64), v, uniform(-64, 64), 1, 1};
        std::string line;
        for (const v3& p : points) {
            line += "( " + number(p[0]) + " " + number(p[1]) + " " + number(p[2]) + " ) ";
        }
        line += "TEX [ " + number(u[0]) + " " + number(u[1]) + " " + number(u[2]) + " " +
                number(tex.u_offset) + " ] [ " + number(v[0]) + " " + number(v[1]) + " " +
                number(v[2]) + " " + number(tex.v_offset) + " ] 0 1 1";
        facefold::face_result plain;
        facefold::face_result kept;
        const std::string plain_written = translate(line, false, plain);
        const std::string kept_written = translate(line, true, kept);
        const verdict plain_verdict = verdict_of(points, tex, written_values(plain_written));
        const verdict kept_verdict = verdict_of(points, tex, written_values(kept_written));
        const auto note_of = [](verdict v, alignment_note differs) {
            return v == verdict::same                  ? alignment_note::same
                   : v == verdict::depends_on_compiler ? alignment_note::depends_on_compiler
                                                       : differs;
        };
        const bool fixable = kept_verdict == verdict::same && plain_verdict == verdict::differs;
        ASSERT_EQ(plain.alignment, note_of(plain_verdict, fixable ? alignment_note::differs_fixable
                                                                  : alignment_note::differs))
            << line;
        ASSERT_EQ(kept.alignment, note_of(kept_verdict, alignment_note::differs)) << line;
        depends[0] += plain.alignment == alignment_note::depends_on_compiler;
        depends[1] += kept.alignment == alignment_note::depends_on_compiler;
    }
    // Faces that depend on the compiler, many times, in both modes.
    EXPECT_GT(depends[0], 200);
    EXPECT_GT(depends[1], 200);
}
