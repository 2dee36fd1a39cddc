// The face line as editors usually write it (one blank between items),
// read where it stands in the input block, without looking for its end
// first and without a copy. The pass tries it first; every line it does not
// take whole goes to the general reader, translate_face, which alone says
// what a face line means. Both fill the same fields and write through the
// same writer; the tests and a fuzzer hold them to giving the same bytes.
#pragma once

#include "convert/block_text.hpp"
#include "convert/face_line.hpp"
#include "convert/text_memo.hpp"

namespace facefold {

// What reading a real's text gave, with what writing it needs.
struct known_real {
    double value = 0;
    float single = 0;
    real_text_forms forms;
};

// Axis parts found again by their texts, of up to 15 bytes and of up to 23.
struct axis_number_memos {
    text_memo<double, long_text_key> up_to_15;
    text_memo<double, longer_text_key> longer;
    explicit axis_number_memos(int slot_bits) : up_to_15(slot_bits), longer(slot_bits) {}
};

// The memos of the reader, kept for a whole pass.
struct usual_face_memos {
    coordinate_memos coordinates;
    text_memo<known_real, long_text_key> reals;
    axis_number_memos axis_parts; // beyond "0", "1" and "-1"
    // 32768 coordinates (512 KiB: a large map of four-digit coordinates on a
    // fine grid has more than 8192 of them, each looked up nine times a face),
    // 4096 reals (160 KiB) and 4096 axis parts (128 KiB; editors that keep
    // texture locks write thousands of them); a test gives fewer slots so
    // that every lookup meets another text's slot.
    explicit usual_face_memos(int coordinate_slot_bits = 15, int real_slot_bits = 12)
        : coordinates(coordinate_slot_bits, real_slot_bits), reals(real_slot_bits),
          axis_parts(real_slot_bits) {}
};

// The bytes after the line's end (or the NUL after the block's data) that
// the reader may read.
constexpr std::size_t usual_face_read_ahead = text_read_ahead;

// Reads the face line at `line`, in text that holds a line end or NUL
// somewhere after it and `usual_face_read_ahead` readable bytes after that.
// When the line is a face of the usual shape ended by a line feed or
// carriage return, writes it as translate_face would, sets `result` and
// returns where that line end stands. Otherwise writes nothing and returns
// null: the caller gives the line to translate_face.
const char* translate_usual_face(const char* line, face_fields& fields, usual_face_memos& memos,
                                 output_buffer& out, const face_options& options,
                                 face_result& result);

} // namespace facefold
