// The standard face line as editors usually write it (one blank between
// items), read where it stands in the input block, as the Worldcraft 3.3
// form's usual face is. The pass tries it first when converting into the
// Worldcraft 3.3 form; every line it does not take whole goes to the general
// reader, read_standard_face, which alone says what a face line means. Both
// fill the same fields and write through the same writer; the tests hold
// them to giving the same bytes.
#pragma once

#include "convert/block_text.hpp"
#include "convert/face_line.hpp"
#include "convert/text_memo.hpp"

namespace facefold {

// Reals of a face that follow one another, each written as it stands: their
// values and the lengths of their texts.
template <int count> struct reals_text {
    double values[count];
    unsigned char lengths[count];
};

struct usual_standard_face_memos {
    coordinate_memos coordinates;
    // Reals of up to seven bytes that write_plain writes alike ("0.25").
    text_memo<double> reals;
    // The rotation and scales ("0 0.25 0.25") as one text of up to 15
    // bytes, one blank between them; kept only where each is written as it
    // stands.
    text_memo<reals_text<3>, long_text_key> rotations_and_scales;
    explicit usual_standard_face_memos(int coordinate_slot_bits = 14, int real_slot_bits = 12)
        : coordinates(coordinate_slot_bits, real_slot_bits), reals(real_slot_bits),
          rotations_and_scales(real_slot_bits > 0 ? real_slot_bits - 1 : 0) {}
};

// Reads the standard face line at `line`, in text that holds a line end or
// NUL somewhere after it and `text_read_ahead` readable bytes after that.
// When the line is a standard face of the usual shape ended by a line feed
// or carriage return, writes it as translate_standard_face would, sets
// `result` and returns where that line end stands. Otherwise writes nothing
// and returns null: the caller gives the line to translate_standard_face.
const char* translate_usual_standard_face(const char* line, face_fields& fields,
                                          usual_standard_face_memos& memos, output_buffer& out,
                                          face_result& result);

} // namespace facefold
