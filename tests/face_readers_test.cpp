// The in-block reader against the general one: wherever the in-block reader
// takes a face, it must fill the fields the general reader fills with the
// same bits and write the same bytes; where the general reader copies a
// line, the in-block reader must leave it to it.
#include "convert/pass.hpp"
#include "convert/usual_face.hpp"
#include "convert/usual_standard_face.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using facefold::face_fields;
using facefold::face_outcome;

const char* const usual_face = "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) T [ 1 0 0 8 ] [ 0 -1 0 4 ] 0 1 1";

// Numbers at the edges of every reading: beyond the single- and the
// double-precision range, halfway and threshold cases, long mantissas, the
// exponents where one-step conversion ends, zeros of every form.
const std::vector<std::string> edge_numbers = {
    "1e39",
    "-1e39",
    "3.4028235e38",
    "340282356779733661637539395458142568448", // rounds to a float's infinity
    "340282356779733661637539395458142568447",
    "1e309",
    "-1e309",
    "1e-400",
    "0." + std::string(400, '0') + "1e5",
    std::string(400, '0') + "7",
    "1234567890123456789",
    "12345678901234567890",
    "9007199254740993",
    "4503599627370496.5", // halfway between two doubles
    "727.8181818181829",  // a double's shortest text in full
    "727.81818181818290", // the same, not shortest
    "727.81818181818285", // 17 digits where 16 serve
    "0.99999999999999997",
    "1e22",
    "1e23",
    "1e-22",
    "1e-23",
    "4.9e-324",
    "1.7976931348623157e308",
    "1e308",
    "-0",
    "-0.0",
    "0.",
    ".5",
    "+16",
    "12345678",
    "123456789",
    "-98765432.5",
    "0.5",
    "-2.22045e-16",
    "2.44921e-016",
    "0.999999999999999",
    "16777217",
    "0.1",
    // Integers read from one word: every length, leading zeros, signs, and
    // texts that only start as integers.
    "7",
    "-7",
    "00",
    "-00",
    "007",
    "-0012",
    "1024",
    "-1024",
    "999999",
    "-999999",
    "9999999",
    "-9999999",
    "1000000",
    // Eight characters, found by one word when a blank follows.
    "-1234567",
    "01234567",
    "-0000000",
    "-467.726",
    "-467.720",
    "2310.000",
    "-0.00000",
    "1.5e-005",
    "-",
    "--1",
};

// The face's numbers, each of which a test replaces in turn: nine
// coordinates, two axes with their shifts, rotation and two scales.
std::vector<std::string> numbers_of(const std::string& face) {
    std::vector<std::string> numbers;
    std::size_t at = 0;
    while (at < face.size()) {
        const std::size_t end = std::min(face.find(' ', at), face.size());
        const std::string item = face.substr(at, end - at);
        if (!item.empty() && item != "(" && item != ")" && item != "[" && item != "]" &&
            item != "T") {
            numbers.push_back(item);
        }
        at = end + 1;
    }
    return numbers;
}

std::string face_with(const std::vector<std::string>& numbers) {
    const auto& n = numbers;
    return "( " + n[0] + " " + n[1] + " " + n[2] + " ) ( " + n[3] + " " + n[4] + " " + n[5] +
           " ) ( " + n[6] + " " + n[7] + " " + n[8] + " ) T [ " + n[9] + " " + n[10] + " " + n[11] +
           " " + n[12] + " ] [ " + n[13] + " " + n[14] + " " + n[15] + " " + n[16] + " ] " + n[17] +
           " " + n[18] + " " + n[19];
}

bool same_bits(const void* a, const void* b, std::size_t size) {
    return std::memcmp(a, b, size) == 0;
}

// The fields both readers fill, bit for bit.
void expect_same_fields(const face_fields& fast, const face_fields& general,
                        const std::string& line) {
    EXPECT_TRUE(same_bits(fast.points, general.points, sizeof fast.points)) << line;
    EXPECT_EQ(fast.texture_name, general.texture_name) << line;
    const facefold::axis_alignment& a = fast.axes;
    const facefold::axis_alignment& b = general.axes;
    EXPECT_TRUE(same_bits(a.u_axis, b.u_axis, sizeof a.u_axis)) << line;
    EXPECT_TRUE(same_bits(a.v_axis, b.v_axis, sizeof a.v_axis)) << line;
    EXPECT_TRUE(same_bits(&a.u_offset, &b.u_offset, sizeof a.u_offset)) << line;
    EXPECT_TRUE(same_bits(&a.v_offset, &b.v_offset, sizeof a.v_offset)) << line;
    EXPECT_TRUE(same_bits(&a.u_scale, &b.u_scale, sizeof a.u_scale)) << line;
    EXPECT_TRUE(same_bits(&a.v_scale, &b.v_scale, sizeof a.v_scale)) << line;
    EXPECT_TRUE(same_bits(&fast.rotation, &general.rotation, sizeof fast.rotation)) << line;
    EXPECT_TRUE(same_bits(fast.singles, general.singles, sizeof fast.singles)) << line;
    EXPECT_EQ(fast.has_surface_flags, general.has_surface_flags) << line;
    for (int i = 0; i < 3 && fast.has_surface_flags; ++i) {
        EXPECT_EQ(fast.surface_flags[i], general.surface_flags[i]) << line;
    }
}

struct read_result {
    bool taken = false;
    std::size_t line_end = 0; // where the in-block reader found the line's end
    face_outcome outcome = face_outcome::not_source_form;
    std::string written;
};

// `text` as it stands in a block: a line end or a NUL (a block's end) after
// the line, and the padding the block keeps.
std::string in_block(const std::string& text) {
    return text + std::string(facefold::usual_face_read_ahead + 8, '\0');
}

// Reads the line at the start of `block`; the fields point into it.
read_result read_in_block(const std::string& block, face_fields& fields,
                          facefold::usual_face_memos& memos) {
    read_result r;
    facefold::output_buffer out = facefold::make_output_buffer(facefold::make_sink(r.written));
    facefold::face_result result;
    const char* const end =
        facefold::translate_usual_face(block.c_str(), fields, memos, out, {}, result);
    facefold::flush(out);
    r.taken = end != nullptr;
    r.line_end = r.taken ? static_cast<std::size_t>(end - block.c_str()) : 0;
    r.outcome = result.outcome;
    return r;
}

read_result read_whole(std::string_view line, face_fields& fields) {
    read_result r;
    facefold::output_buffer out = facefold::make_output_buffer(facefold::make_sink(r.written));
    r.outcome = facefold::translate_face(line, fields, out).outcome;
    facefold::flush(out);
    r.taken = r.outcome != face_outcome::not_source_form;
    return r;
}

// Both readers on `line`, after another face in the same fields, with memos
// of every slot count; each line is read twice, so that the second reading
// finds what the first kept.
void expect_readers_agree(const std::string& line) {
    face_fields general;
    read_whole(usual_face, general);
    const read_result whole = read_whole(line, general);
    for (const int slot_bits : {12, 0}) {
        facefold::usual_face_memos memos(slot_bits, slot_bits);
        face_fields fast;
        const std::string before = in_block(std::string(usual_face) + "\n");
        read_in_block(before, fast, memos);
        const std::string block = in_block(line + "\n");
        for (int round = 0; round < 2; ++round) {
            const read_result in_block = read_in_block(block, fast, memos);
            // Every number form of the usual layout is read in the block.
            ASSERT_EQ(in_block.taken, whole.taken) << line << ", slots 2^" << slot_bits;
            if (!in_block.taken) {
                continue;
            }
            EXPECT_EQ(in_block.line_end, line.size()) << line;
            EXPECT_EQ(in_block.outcome, whole.outcome) << line;
            EXPECT_EQ(in_block.written, whole.written) << line;
            expect_same_fields(fast, general, line);
        }
    }
}

TEST(FaceReaders, EveryFieldAtTheEdgesOfReading) {
    const std::vector<std::string> base = numbers_of(usual_face);
    ASSERT_EQ(base.size(), 20u);
    for (std::size_t field = 0; field < base.size(); ++field) {
        for (const std::string& number : edge_numbers) {
            std::vector<std::string> numbers = base;
            numbers[field] = number;
            expect_readers_agree(face_with(numbers));
        }
    }
}

// A coordinate is read from one word where it is an integer: a text that
// only starts as one is no number, and no face, for either reader.
TEST(FaceReaders, CoordinatesThatOnlyStartAsIntegers) {
    const std::vector<std::string> base = numbers_of(usual_face);
    for (std::size_t field = 0; field < 9; ++field) {
        for (const char* text : {"1-", "12a", "1/2", "4:", "-0x1", "1234567a", "12.", "-1e1",
                                 "12345678a", "-1234.5x", "\xff\xff\xff\xff\xff\xff\xff\xff"}) {
            std::vector<std::string> numbers = base;
            numbers[field] = text;
            expect_readers_agree(face_with(numbers));
        }
    }
}

TEST(FaceReaders, FacesAsEditorsWriteThem) {
    const char* const faces[] = {
        "( 704 1824 576 ) ( 704 1792 576 ) ( 704 1792 448 ) grk_brk16 [ -2.22045e-16 -1 0 112 ] [ "
        "0 0 -1 0 ] 0 1 1",
        "( 740.1818181818217 -205.81818181818562 280 ) ( 739.181818181818 -205.81818181818198 280 "
        ") "
        "( 740.3636363636406 -205.6363636363667 281 ) med [ 4.371139006309477e-08 0 "
        "-1.0000000079475244 -110.00009 ] [ 0.999999999999999 1.1102230246251565e-16 "
        "-0.18181813810679157 -31.272705 ] 90.06793 1 1",
        "( -1364.27 104.533 -192 ) ( -1424 -0 -192 ) ( -1400 176 -192 ) K [ 1 0 -0 83 ] [ 0 -1 0 "
        "-127 ] 0 0.7 0.7",
        "( 827 7 -112 ) ( 891 7 -112 ) ( 891 7 -104 ) PK [ 1 0 0 9.99194 ] [ 0 0 1 8.70568e-005 ] "
        "0 "
        "0.500001 0.4375 ",
        "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) Q [ 1 0 0 100.3 ] [ 0 -1 0 -8 ] 0 0.25 1 16777216 0 0",
        "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) Q [ 1 0 0 100.3 ] [ 0 -1 0 -8 ] 0 0.25 1 16777216 0 0 // o",
        "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) Q [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1 junk",
        "( 12345678 -123456789 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 0.6 -0.8 0 4 ] [ 0 0 -1 0 ] 33.69 -1 2",
        // A point short of a number: no face, whatever the face before held.
        "( 0 0 0 ) ( 1 0 ) ( 0 1 0 ) T [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1",
        "( 0 0 ) ( 1 0 0 ) ( 0 1 0 ) T [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1",
        "( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) T [ 1 0 0 ] [ 0 -1 0 0 ] 0 1 1",
    };
    for (const char* face : faces) {
        expect_readers_agree(face);
    }
}

// A face that a line end cuts anywhere is two lines: the in-block reader
// must not read past the line end, nor take a line that a block's end cuts.
TEST(FaceReaders, LinesBrokenInsideAnyField) {
    const std::string face =
        "( 0.5 -2 16 ) ( 0 1 0 ) ( 1 0 0 ) T [ 1 -2.22045e-16 0 0.5 ] [ 0 -1 0 -8 ] 45 0.5 2 0 8 0";
    for (std::size_t cut = 1; cut < face.size(); ++cut) {
        const std::string first = face.substr(0, cut);
        facefold::usual_face_memos memos;
        face_fields fields;
        const std::string block = in_block(first + "\n" + face.substr(cut) + "\n");
        const read_result broken = read_in_block(block, fields, memos);
        face_fields general;
        const read_result whole = read_whole(first, general);
        EXPECT_EQ(broken.taken, whole.taken) << "cut at " << cut;
        if (broken.taken) {
            EXPECT_EQ(broken.line_end, cut);
            EXPECT_EQ(broken.written, whole.written) << "cut at " << cut;
        }
        face_fields unused;
        const std::string at_block_end = in_block(first + '\0' + face.substr(cut) + "\n");
        EXPECT_FALSE(read_in_block(at_block_end, unused, memos).taken) << "cut at " << cut;
    }
}

// Two texts whose keys meet in a memo of one slot take turns in it: each
// reading must give the text's own value, never the other's.
TEST(FaceReaders, TextsSharingAMemoSlot) {
    facefold::usual_face_memos memos(0, 0);
    const char* const faces[] = {
        "( 123456 12345678 0 ) ( 0 1 0 ) ( 1 0 0 ) T [ 1 0 0 0.25 ] [ 0 -1 0 12.5 ] 0 0.5 0.25",
        "( 12345678 123456 0 ) ( 0 1 0 ) ( 1 0 0 ) T [ 1 0 0 12.5 ] [ 0 -1 0 0.25 ] 0 0.25 0.5",
        // Axis parts of one, two and three words of text, two that differ
        // only in the third word, and one too long to be kept.
        "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) T [ -0.18181818181818188 -0.1818181818181899 "
        "0.123456789012345678901 0 ] [ 0.1234567890123456789012 -2.22045e-16 0.5 0 ] 0 1 1",
        "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) T [ -0.1818181818181899 -0.18181818181818188 0.5 0 ] "
        "[ 0.123456789012345678901 0.1234567890123456789012 -2.22045e-16 0 ] 0 1 1",
    };
    for (int round = 0; round < 3; ++round) {
        for (const char* face : faces) {
            face_fields fast;
            face_fields general;
            const std::string block = in_block(std::string(face) + "\n");
            const read_result in_block = read_in_block(block, fast, memos);
            const read_result whole = read_whole(face, general);
            ASSERT_TRUE(in_block.taken) << face;
            EXPECT_EQ(in_block.written, whole.written) << face;
            expect_same_fields(fast, general, face);
        }
    }
}

// The standard form's in-block reader against its general one, alike.

const char* const usual_standard_face = "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) T 8 4 0 1 1";

std::string standard_face_with(const std::vector<std::string>& numbers) {
    const auto& n = numbers;
    return "( " + n[0] + " " + n[1] + " " + n[2] + " ) ( " + n[3] + " " + n[4] + " " + n[5] +
           " ) ( " + n[6] + " " + n[7] + " " + n[8] + " ) T " + n[9] + " " + n[10] + " " + n[11] +
           " " + n[12] + " " + n[13];
}

// The fields the standard readers fill, bit for bit.
void expect_same_standard_fields(const face_fields& fast, const face_fields& general,
                                 const std::string& line) {
    EXPECT_TRUE(same_bits(fast.points, general.points, sizeof fast.points)) << line;
    EXPECT_EQ(fast.texture_name, general.texture_name) << line;
    const facefold::axis_alignment& a = fast.axes;
    const facefold::axis_alignment& b = general.axes;
    EXPECT_TRUE(same_bits(&a.u_offset, &b.u_offset, sizeof a.u_offset)) << line;
    EXPECT_TRUE(same_bits(&a.v_offset, &b.v_offset, sizeof a.v_offset)) << line;
    EXPECT_TRUE(same_bits(&a.u_scale, &b.u_scale, sizeof a.u_scale)) << line;
    EXPECT_TRUE(same_bits(&a.v_scale, &b.v_scale, sizeof a.v_scale)) << line;
    EXPECT_TRUE(same_bits(&fast.rotation, &general.rotation, sizeof fast.rotation)) << line;
    EXPECT_EQ(fast.has_surface_flags, general.has_surface_flags) << line;
    for (int i = 0; i < 3 && fast.has_surface_flags; ++i) {
        EXPECT_EQ(fast.surface_flags[i], general.surface_flags[i]) << line;
    }
}

read_result read_standard_in_block(const std::string& block, face_fields& fields,
                                   facefold::usual_standard_face_memos& memos) {
    read_result r;
    facefold::output_buffer out = facefold::make_output_buffer(facefold::make_sink(r.written));
    facefold::face_result result;
    const char* const end =
        facefold::translate_usual_standard_face(block.c_str(), fields, memos, out, result);
    facefold::flush(out);
    r.taken = end != nullptr;
    r.line_end = r.taken ? static_cast<std::size_t>(end - block.c_str()) : 0;
    r.outcome = result.outcome;
    return r;
}

read_result read_standard_whole(std::string_view line, face_fields& fields) {
    read_result r;
    facefold::output_buffer out = facefold::make_output_buffer(facefold::make_sink(r.written));
    r.outcome = facefold::translate_standard_face(line, fields, out).outcome;
    facefold::flush(out);
    r.taken = r.outcome != face_outcome::not_source_form;
    return r;
}

void expect_standard_readers_agree(const std::string& line) {
    face_fields general;
    read_standard_whole(usual_standard_face, general);
    const read_result whole = read_standard_whole(line, general);
    for (const int slot_bits : {12, 0}) {
        facefold::usual_standard_face_memos memos(slot_bits, slot_bits);
        face_fields fast;
        read_standard_in_block(in_block(std::string(usual_standard_face) + "\n"), fast, memos);
        const std::string block = in_block(line + "\n");
        for (int round = 0; round < 2; ++round) {
            const read_result in_block = read_standard_in_block(block, fast, memos);
            ASSERT_EQ(in_block.taken, whole.taken) << line << ", slots 2^" << slot_bits;
            if (!in_block.taken) {
                continue;
            }
            EXPECT_EQ(in_block.line_end, line.size()) << line;
            EXPECT_EQ(in_block.outcome, whole.outcome) << line;
            EXPECT_EQ(in_block.written, whole.written) << line;
            expect_same_standard_fields(fast, general, line);
        }
    }
}

TEST(StandardFaceReaders, EveryFieldAtTheEdgesOfReading) {
    const std::vector<std::string> base = numbers_of(usual_standard_face);
    ASSERT_EQ(base.size(), 14u);
    std::vector<std::string> numbers = edge_numbers;
    // Texts the standard writer copies or rewrites: leading and trailing
    // zeros, many leading zeros after the point, integers past 2^53; and
    // texts of seven and eight, fifteen and sixteen bytes, read by one word
    // or two, or scanned.
    for (const char* more : {"007",
                             "-0.50",
                             "0.000000000000170530257",
                             "0.0000000000000000001234",
                             "100000000000000000000000",
                             "1e23",
                             "-1",
                             "-10",
                             "10.25",
                             "5.",
                             "1234.56",
                             "-1234.5",
                             "0.12345",
                             "1234.567",
                             "-0.12345",
                             "00.5",
                             "-.5",
                             "1e5",
                             "0.5e1",
                             "123456789012345",
                             "-12345678901234",
                             "0.1234567890123",
                             "-0.123456789012",
                             "12345.6789012345",
                             "1234567890.12345",
                             "-1234567890123.5",
                             "99999999999999.9",
                             "0.000001",
                             "1.50",
                             "-0.0005",
                             "4.5",
                             "-128"}) {
        numbers.push_back(more);
    }
    for (std::size_t field = 0; field < base.size(); ++field) {
        for (const std::string& number : numbers) {
            std::vector<std::string> face = base;
            face[field] = number;
            expect_standard_readers_agree(standard_face_with(face));
        }
    }
}

TEST(StandardFaceReaders, FacesAsEditorsWriteThem) {
    const char* const faces[] = {
        "( -64 -64 -16 ) ( -64 -63 -16 ) ( -64 -64 -15 ) tools/toolsclip 0 0 0 1 1",
        "( 832 1936 432 ) ( 832 1840 432 ) ( 832 1840 448 ) grk_flr4_5 0.000000000000170530257 16 "
        "270 1 1 ",
        "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) Q 100.3 -8 0 0.25 1 16777216 0 0",
        "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) Q 100.3 -8 0 0.25 1 16777216 0 0 // origin",
        "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) Q 1 2 3 4 5 junk",
        "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) Q 1 2 3 4 5 6 7",
        "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) Q 1 2 3 4 5\t",
        // Control characters end no name and no face: the general reader
        // says what they are.
        "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W\x01"
        "0 0 0 1 1",
        "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 0 0 0 1 1\x01",
        "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 0 0 0 1 1 \x01",
        "( 740.1818181818217 -205.81818181818562 280 ) ( 739.181818181818 -205.81818181818198 280 "
        ") ( 740.3636363636406 -205.6363636363667 281 ) med -110.00009 -31.272705 90.06793 1 1",
        "( 0 0 0 ) ( 1 1 1 ) ( 2 2 2 ) collinear 0 0 30 1 1",
        // Rotations and scales of up to 15 bytes in all, found again as one
        // text, and others that are not: too long, or not as written.
        "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 0.5 24 22.5 0.125 0.12 16777216 0 0",
        "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 0.5 24 22.5 0.125 0.125",
        "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 0.5 24 1234567 1 1",
        "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 0.5 24 12345678.5 1 1 ",
        "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 0.5 24 0 -0 1",
        "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 0.5 24 0 1.0 1",
        "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 0.5 24 0 1 0",
        "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 0.5 24 0 1 x",
        "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1",
        "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 0 0 0 1",
        "( 0 0 0 ) ( 0 1 ) ( 1 0 0 ) W 0 0 0 1 1",
    };
    for (const char* face : faces) {
        expect_standard_readers_agree(face);
    }
}

TEST(StandardFaceReaders, LinesBrokenInsideAnyField) {
    const std::string face = "( 0.5 -2 16 ) ( 0 1 0 ) ( 1 0 0 ) T 0.5 -8 45 0.5 2 0 8 0";
    for (std::size_t cut = 1; cut < face.size(); ++cut) {
        const std::string first = face.substr(0, cut);
        facefold::usual_standard_face_memos memos;
        face_fields fields;
        const std::string block = in_block(first + "\n" + face.substr(cut) + "\n");
        const read_result broken = read_standard_in_block(block, fields, memos);
        face_fields general;
        const read_result whole = read_standard_whole(first, general);
        EXPECT_EQ(broken.taken, whole.taken) << "cut at " << cut;
        if (broken.taken) {
            EXPECT_EQ(broken.line_end, cut);
            EXPECT_EQ(broken.written, whole.written) << "cut at " << cut;
        }
        face_fields unused;
        const std::string at_block_end = in_block(first + '\0' + face.substr(cut) + "\n");
        EXPECT_FALSE(read_standard_in_block(at_block_end, unused, memos).taken) << "cut at " << cut;
    }
}

// Texts that meet in a memo of one slot, and rotations that meet in the
// table of axes, each given back as its own.
TEST(StandardFaceReaders, TextsSharingAMemoSlot) {
    facefold::usual_standard_face_memos memos(0, 0);
    const char* const faces[] = {
        "( 123456 12345678 0 ) ( 0 1 0 ) ( 1 0 0 ) T 0.25 12.5 30 0.5 0.25",
        "( 12345678 123456 0 ) ( 0 1 0 ) ( 1 0 0 ) T 12.5 0.25 -30 0.25 0.5",
        "( 0 0 0 ) ( 0 0 1 ) ( 1 0 0 ) T 0.125 -0.125 30 1 1",
        "( 0 0 0 ) ( 0 0 1 ) ( 0 1 0 ) T 0.125 -0.125 -30 1 1",
        "( 0 0 0 ) ( 0 0 1 ) ( 0 1 0 ) T 0.125 -0.125 -30 1 1.0",
        "( 0 0 0 ) ( 0 0 1 ) ( 0 1 0 ) T 0.125 -0.125 -30 1 2",
        "( 0 0 0 ) ( 0 0 1 ) ( 0 1 0 ) T 0.125 -0.125 -30 1 1 0 0 0",
    };
    for (int round = 0; round < 3; ++round) {
        for (const char* face : faces) {
            face_fields fast;
            face_fields general;
            const std::string block = in_block(std::string(face) + "\n");
            const read_result fast_read = read_standard_in_block(block, fast, memos);
            const read_result whole = read_standard_whole(face, general);
            ASSERT_TRUE(fast_read.taken) << face;
            EXPECT_EQ(fast_read.written, whole.written) << face;
            expect_same_standard_fields(fast, general, face);
        }
    }
}

// The rotation and scales found again as one text stand for the same three
// reals only: a text that differs from one kept in its blanks, its line end
// or the byte after it, read after it in the same pass, is read as the
// general reader reads it.
TEST(StandardFaceReaders, RotationsAndScalesFoundAgain) {
    const char* const faces = "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 0.5 24 0 1 1\n"
                              "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 0.5 24 0 1\t1\n"
                              "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 0.5 24 0\t1 1\n"
                              "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 0.5 24 0 1  1\n"
                              "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 0.5 24 0 1 1\r\n"
                              "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 0.5 24 0 1 1 0 0 0\n"
                              "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 0.5 24 0 1 1x\n"
                              "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 0.5 24 0 1 1.5\n"
                              "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 0.5 24 0 1 1\v\n"
                              "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 0.5 24 22.5 0.125 0.12\n"
                              "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 0.5 24 22.5 0.125 0.12\t0 0 0\n"
                              "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 0.5 24 22.5 0.125 0.125\n"
                              "( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) W 0.5 24 22.5 0.125 0.12";
    std::string outputs[2];
    for (const bool in_block_faces : {true, false}) {
        facefold::memory_source memory{faces};
        facefold::line_reader reader = facefold::make_line_reader(facefold::make_source(memory));
        facefold::output_buffer out =
            facefold::make_output_buffer(facefold::make_sink(outputs[in_block_faces]));
        facefold::pass_report report;
        facefold::pass_settings settings;
        settings.direction = facefold::conversion_direction::to_valve;
        settings.in_block_faces = in_block_faces;
        EXPECT_EQ(facefold::convert_lines(reader, out, report, settings),
                  facefold::pass_status::completed);
        facefold::flush(out);
    }
    EXPECT_EQ(outputs[true], outputs[false]);
    EXPECT_NE(outputs[true].find("W [ 1 0 0 0.5 ] [ 0 -1 0 24 ] 0 1 1\r\n"), std::string::npos);
}

// What follows the V scale, read in the block where it is nothing, a blank
// or three surface flags before the line end, and left to the general
// reader otherwise: both must agree on every end, after every line end.
// Braces after a face are never taken in the block: the general reader
// writes them.
TEST(FaceReaders, FaceEndsAndSurfaceFlags) {
    const char* const ends[] = {
        "",
        " ",
        "  ",
        " 0 0 0",
        " 0 0 0 ",
        " 0 0 0  ",
        " 134217728 0 0",
        " 1 16 0",
        " 0 1 300",
        " -1 -16 -0",
        " 1234567 12345678 123456789",
        " 123456789012345 0 0",
        " 1234567890123456 0 0",
        " 12345678901234567 0 0",
        " 0  0 0",
        "\t0 0 0",
        " 0\t0 0",
        " 0 0 0\t",
        " 0 0",
        " 0 0 0 0",
        " 0 0 0x",
        " 0 0 0.",
        " 0.5 0 0",
        " +1 0 0",
        " - 0 0",
        " 0 0 -",
        " 1e5 0 0",
        " 0 0 0 // a comment",
        " 0 0 0// a comment",
        " junk",
        " }",
        " } ",
        " 0 0 0 }",
        " 0 0 0 } // a comment",
        " }}",
        " } {",
    };
    const char* const line_ends[] = {"\n", "\r\n", "\r"};
    face_fields general;
    read_whole(usual_face, general);
    for (const char* end : ends) {
        const std::string line = std::string(usual_face) + end;
        const read_result whole = read_whole(line, general);
        for (const char* line_end : line_ends) {
            facefold::usual_face_memos memos;
            face_fields fast;
            const std::string block = in_block(line + line_end);
            const read_result in_block = read_in_block(block, fast, memos);
            ASSERT_EQ(in_block.taken, whole.taken && general.braces.empty()) << line;
            if (!in_block.taken) {
                continue;
            }
            EXPECT_EQ(in_block.line_end, line.size()) << line;
            EXPECT_EQ(in_block.outcome, whole.outcome) << line;
            EXPECT_EQ(in_block.written, whole.written) << line;
            expect_same_fields(fast, general, line);
        }
    }
}

} // namespace
