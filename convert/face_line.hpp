// One brush face line: recognising it, reading the Worldcraft 3.3 form and
// writing the standard form.
#pragma once

#include "convert/number_text.hpp"
#include "convert/streams.hpp"
#include "convert/texture_fit.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace facefold {

// Texts of a usual face (see translate_face) that are written back as they
// stand, saving the numbers' conversion to text.
struct face_texts {
    // The three points as "( x y z ) ( x y z ) ( x y z ) ", each coordinate
    // in its shortest form, as `points` holds them.
    bool points_tidy = false;
    std::string_view points;
    // U offset, V offset, rotation, U scale, V scale as written.
    std::string_view reals[5];
    // Bit r: printf("%f") of the float of reals[r] is its text and
    // six_padding[r] characters more.
    unsigned six_decimals = 0;
    unsigned char six_padding[5] = {};
    // Bit r: write_nine_digits of reals[r]'s double writes its text.
    unsigned nine_digits = 0;
};

// Coordinates read before, by their text: a map uses a few thousand
// coordinates (its grid) over and over, so most are found here by one word
// instead of being read digit by digit. A text of up to seven bytes and the
// blank after it, as one word (the first byte lowest), is the key; only
// texts the reader took are kept, so a key found gives what reading gives.
struct coordinate_memo {
    static constexpr int slot_bits = 14;
    static constexpr std::size_t slots = std::size_t{1} << slot_bits;
    struct entry {
        std::uint64_t text = ~std::uint64_t{0}; // no text: a key holds a blank
        double value = 0;
    };
    std::vector<entry> entries; // allocated by the first face read in place
};

// Shifts, rotations and scales read before, by their text, as
// coordinate_memo keeps coordinates: a map has a few hundred of them. An
// entry holds what the reader made of the text: its double, its float and
// the forms in which it can be written as it stands.
struct real_memo {
    static constexpr int slot_bits = 12;
    static constexpr std::size_t slots = std::size_t{1} << slot_bits;
    struct entry {
        std::uint64_t text = ~std::uint64_t{0}; // no text: a key holds a byte at or below the blank
        double value = 0;
        float single = 0;
        unsigned kind = 0;
    };
    std::vector<entry> entries; // allocated by the first face read in place
};

// Values of one face, in the order in which the source form gives them, read
// as doubles. The texture name, the surface flags and `texts` point into the
// line they were read from.
struct face_fields {
    double points[9] = {};
    decimal_digits point_digits[9]; // the points' digits as written
    std::string_view texture_name;
    axis_alignment axes;
    double rotation = 0;
    // U offset, V offset, rotation, U scale, V scale, each read as a float,
    // as the plain conversion writes them.
    float singles[5] = {};
    // Contents, surface flags and value of the Quake 2 variant, when present.
    std::string_view surface_flags[3];
    bool has_surface_flags = false;
    face_texts texts;
    // Kept from face to face: the work the faces alike in all but their
    // place share.
    alignment_memo memo;
    coordinate_memo coordinates;
    real_memo reals;
};

enum class face_outcome {
    translated,
    translated_text_dropped, // something else than white space or surface flags followed the V
                             // scale
    not_source_form,         // nothing written; the caller copies the line
};

// How the written face's texture compares with the source's.
enum class alignment_note {
    same,            // looks as before, or the face has no projection to keep
    differs,         // looks different; no standard alignment can hold the source's
    differs_fixable, // looks different (plain conversion); --keep-alignment would keep it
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
// (optionally followed by three surface-flag numbers) and on a full match
// writes its indentation and the standard face
//   ( x y z ) ( x y z ) ( x y z ) name uoff voff rot uscale vscale [flags]
// with a trailing blank and no line end. On any mismatch writes nothing.
// The line is read where it stands, and the byte after it must end it: a
// line feed, a carriage return or a NUL (as after a line of `read_line` or
// the text of a std::string). It holds none of the three itself.
face_result translate_face(std::string_view line, face_fields& fields, output_buffer& out,
                           const face_options& options = {});

// The same for a face line at `line` whose end is not known yet, in text
// that holds a line end or NUL somewhere after it: when the line is a face
// of the usual shape (every number short, see the reader) ended by a line
// feed or carriage return, writes it as translate_face would, sets `result`
// and returns where that line end stands. Otherwise writes nothing and
// returns null, and translate_face must take the line. The 16 bytes after
// that line end or NUL must be readable too (`usual_face_read_ahead`).
constexpr std::size_t usual_face_read_ahead = 16;
const char* translate_usual_face(const char* line, face_fields& fields, output_buffer& out,
                                 const face_options& options, face_result& result);

} // namespace facefold
