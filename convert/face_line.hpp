// One brush face line: recognising it, reading it in either form into one
// record, and writing that record in the other form.
#pragma once

#include "convert/number_text.hpp"
#include "convert/streams.hpp"
#include "convert/text_memo.hpp"
#include "convert/texture_fit.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace facefold {

// The five reals of a face in the order written: U offset, V offset,
// rotation, U scale, V scale. A set of them is a mask, bit r for the rth.
constexpr unsigned real_bit(int r) {
    return 1U << r;
}
constexpr unsigned all_five_reals = 0x1F;
constexpr unsigned rotation_and_scales = real_bit(2) | real_bit(3) | real_bit(4);

// How the text of a real can be written as it stands.
struct real_text_forms {
    bool six_decimals = false;     // printf("%f") of its float is the text and `padding` more
    unsigned char six_padding = 0; // characters: ".000000" after an integer, zeros after a fraction
    bool nine_digits = false;      // write_nine_digits of its double writes the text
};

// Texts of a face read in the block (see translate_usual_face) that are
// written back as they stand, saving the numbers' conversion to text.
struct face_texts {
    // The three points as "( x y z ) ( x y z ) ( x y z ) ", each coordinate
    // in its shortest form, as `points` holds them.
    bool points_tidy = false;
    std::string_view points;
    // Where they are not, and not `points_from_parts`: the coordinates of
    // `points` whose text is not their written form, bit i for the ith, each
    // of `point_own_length` bytes there and written in `point_room`
    // (`point_length` bytes).
    bool points_from_parts = true;
    unsigned rewritten_points = 0; // and `from_parts` while they are read
    static constexpr unsigned from_parts = 1U << 9;
    unsigned char point_own_length[9] = {};
    unsigned char point_length[9] = {};
    char point_room[9][32] = {};
    // U offset, V offset, rotation, U scale, V scale as written.
    std::string_view reals[5];
    // The reals whose printf("%f") of the float is their text and
    // six_padding[r] characters more.
    unsigned six_decimals = 0;
    unsigned char six_padding[5] = {};
    // The reals whose double write_nine_digits writes as their text.
    unsigned nine_digits = 0;
    // The reals of a standard face whose text is what the Worldcraft 3.3
    // writer writes of their double: the shortest digits, no exponent.
    unsigned plain = 0;

    // Before the reals of a face are set.
    void begin_face() {
        six_decimals = 0;
        nine_digits = 0;
        plain = 0;
    }
    void set(int r, std::string_view text, const real_text_forms& forms) {
        reals[r] = text;
        six_decimals |= forms.six_decimals ? real_bit(r) : 0;
        six_padding[r] = forms.six_padding;
        nine_digits |= forms.nine_digits ? real_bit(r) : 0;
    }
};

// A number's text as written, at most 16 bytes.
struct written_text {
    unsigned char length = 0;
    char text[16] = {};
};

// The texture axes a standard face is written with in the Worldcraft 3.3
// form, by the base plane and the rotation they come from, and their texts:
// a map has a handful of each, or, fitted to keep its look, a thousand
// rotations and more. Made without a constructor to run, so that a table of
// them takes memory only where it is used.
struct valve_axes {
    std::uint64_t rotation_bits;
    int base; // of the six base planes
    double u[3], v[3];
    // "[ ux uy uz " and "[ vx vy vz ", where they fit.
    bool has_texts;
    unsigned char u_length, v_length;
    char u_text[64], v_text[64];
};
struct valve_axes_memo {
    static constexpr int slot_bits = 11;
    std::unique_ptr<valve_axes[]> entries; // made at the first standard face written
    std::unique_ptr<bool[]> used;
};

// Values of one face, read as doubles, from either form: where two forms
// meet. A standard face leaves the axes alone and gives the shifts and
// scales in `axes`. The texture name, the surface flags and `texts` point
// into the line they were read from.
struct face_fields {
    double points[9] = {};
    number_parts point_parts[9]; // the points as written
    std::string_view texture_name;
    axis_alignment axes;
    double rotation = 0;
    // The shifts, rotation and scales of a standard face as written.
    number_parts real_parts[5];
    // U offset, V offset, rotation, U scale, V scale, each read as a float,
    // as the plain conversion writes them.
    float singles[5] = {};
    // Contents, surface flags and value of the Quake 2 variant, when present.
    std::string_view surface_flags[3];
    bool has_surface_flags = false;
    // Braces after the face (a brush's closing brace written behind its
    // last face), as they stand from the first to the last: map structure,
    // written after the face. Empty for none.
    std::string_view braces;
    face_texts texts;
    // Kept from face to face: the work the faces alike in all but their
    // place share.
    alignment_memo memo;
    // The texts of the numbers written, by their values: nine digits with
    // --keep-alignment, six decimals of the floats without. A map's fitted
    // rotations and scales are few, and many faces share their shifts.
    text_memo<written_text, value_key> written_numbers{10};
    text_memo<written_text, value_key> written_six_decimals{10};
    valve_axes_memo valve_axes_written;
};

// The face's own shifts, rotation and scales as a standard alignment.
inline standard_alignment own_alignment(const face_fields& f) {
    standard_alignment a;
    a.u_offset = f.axes.u_offset;
    a.v_offset = f.axes.v_offset;
    a.rotation = f.rotation;
    a.u_scale = f.axes.u_scale;
    a.v_scale = f.axes.v_scale;
    return a;
}

enum class face_outcome {
    translated,
    translated_text_dropped, // something else than white space or surface flags followed the V
                             // scale
    not_source_form,         // nothing written; the caller copies the line
};

// How the written face's texture compares with the source's.
enum class alignment_note {
    same,                // looks as before, or the face has no plane
    differs,             // looks different; no standard alignment can hold the source's
    differs_fixable,     // looks different (plain conversion); --keep-alignment would keep it
    axis_along_normal,   // looks different: an axis has no part in the plane, written as it stands
    depends_on_compiler, // a 45-degree face: looks as before or not, by the compiler's rounding
    no_plane, // written in the Worldcraft 3.3 form: collinear points, the floor's axes written
};

struct face_result {
    face_outcome outcome = face_outcome::not_source_form;
    alignment_note alignment = alignment_note::same;
};

struct face_options {
    // Fit rotation, scales and shifts so that the texture looks as the axes
    // showed it, instead of carrying the numbers over.
    bool keep_alignment = false;
};

// Editors may indent the lines inside an entity with blanks and tabs.
std::size_t indentation_length(std::string_view line);

// A face line starts with "(" after its indentation.
bool is_face_line(std::string_view line);

// Matches a face line against
//   ( x y z ) ( x y z ) ( x y z ) name [ ux uy uz uoff ] [ vx vy vz voff ] rot uscale vscale
// (optionally followed by three surface-flag numbers, then by braces, each
// a word of its own) and on a full match writes its indentation and the
// standard face
//   ( x y z ) ( x y z ) ( x y z ) name uoff voff rot uscale vscale [flags] [braces]
// with a trailing blank after the numbers and no line end. On any mismatch
// writes nothing.
// The line is read where it stands, and the byte after it must end it: a
// line feed, a carriage return or a NUL (as after a line of `read_line` or
// the text of a std::string). It holds none of the three itself.
face_result translate_face(std::string_view line, face_fields& fields, output_buffer& out,
                           const face_options& options = {});

// Matches a face line against
//   ( x y z ) ( x y z ) ( x y z ) name uoff voff rot uscale vscale
// (optionally followed by three surface-flag numbers, then by braces) and
// on a full match writes its indentation and the Worldcraft 3.3 face
//   ( x y z ) ( x y z ) ( x y z ) name [ ux uy uz uoff ] [ vx vy vz voff ] rot uscale vscale
// with the axes a standard compiler gives the face, then the flags and the
// braces, one blank before each, and no blank or line end after them. On
// any mismatch writes nothing. The line is read as translate_face reads it.
face_result translate_standard_face(std::string_view line, face_fields& fields, output_buffer& out);

// The readers alone: each fills `fields` from a line of its form, writes
// nothing, and says whether the line is such a face and what followed it.
face_outcome read_valve_face(std::string_view line, face_fields& fields);
face_outcome read_standard_face(std::string_view line, face_fields& fields);

// For the readers of the face line:

// Where the texts of a face lie: in a line that ends where it ends, or in
// the input block, where `text_read_ahead` bytes after any text can be read.
enum class text_room { exact, padded };
constexpr std::size_t text_read_ahead = 16;

// What follows the V scale, from `p` to the line's end `end`: nothing but
// white space, three surface-flag numbers, braces after either (both kept
// in `fields`), or anything else (dropped).
face_outcome read_face_end(const char* p, const char* end, face_fields& fields);

// Compares the look, fits where needed, and writes the face that `fields`
// holds, its indentation first, as translate_face describes.
template <text_room place>
face_result write_face(std::string_view indentation, face_fields& fields, face_outcome outcome,
                       output_buffer& out, const face_options& options);

// Writes the standard face that `fields` holds in the Worldcraft 3.3 form,
// its indentation first, as translate_standard_face describes.
template <text_room place>
face_result write_valve_face(std::string_view indentation, face_fields& fields,
                             face_outcome outcome, output_buffer& out);

} // namespace facefold
