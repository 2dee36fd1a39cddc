// Reading a face line where it stands in the input block: a line end or the
// NUL after the block's data comes at the latest where the line ends, and
// `text_read_ahead` bytes after it can be read, so fixed texts are compared
// and names scanned a word at a time, and no loop tests for the end of the
// text. Shared by the in-block readers of both forms.
#pragma once

#include "convert/digits.hpp"
#include "convert/face_line.hpp"
#include "convert/line_reader.hpp"
#include "convert/long_decimal.hpp"
#include "convert/number_text.hpp"
#include "convert/text_memo.hpp"

#include <cstdint>
#include <cstring>

namespace facefold {

// A coordinate of up to 15 bytes, as reading it gave: its value, and where
// its text is not what write_plain writes, how much of it is ("2310.0000"
// is written as its first four bytes).
struct known_coordinate {
    double value = 0;
    unsigned char written = 0; // 0: the whole text
};

// One of up to 23 bytes that is longer, or whose written form is no part
// of it: the value and, where it is not the text itself, the text
// write_plain writes.
struct rewritten_coordinate {
    double value = 0;
    unsigned char length = 0; // of `plain`; 0: the text itself
    char plain[23] = {};
};

// The coordinates of a pass found again by their texts, so that a map whose
// editor writes "128.000000" or "-0.70710678118654757" reads and writes
// each text once: short integers by one word, texts of up to 15 bytes by
// two, the rest of up to 23 bytes with their written forms.
struct coordinate_memos {
    text_memo<double> own_short; // only texts that are what write_plain writes
    text_memo<known_coordinate, long_text_key> known;
    text_memo<rewritten_coordinate, longer_text_key> rewritten;
    coordinate_memos(int short_slot_bits, int other_slot_bits)
        : own_short(short_slot_bits), known(other_slot_bits + 1), rewritten(other_slot_bits) {}
};

namespace block_text {

// `p` followed by the characters of `text`.
template <std::size_t size>
FACEFOLD_ALWAYS_INLINE const char* expect(const char* p, const char (&text)[size]) {
    return std::memcmp(p, text, size - 1) == 0 ? p + size - 1 : nullptr;
}

// The first (up to eight) characters of `text` as load_word gives them.
template <std::size_t size> constexpr std::uint64_t text_word(const char (&text)[size]) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i + 1 < size && i < 8; ++i) {
        word |= static_cast<std::uint64_t>(static_cast<unsigned char>(text[i])) << (8 * i);
    }
    return word;
}

// The first byte at or below the blank from `p` on, found eight bytes at a
// time; the line's end at the latest.
FACEFOLD_ALWAYS_INLINE const char* find_at_or_below_blank(const char* p) {
    for (;;) {
        const std::uint64_t low = at_or_below_blank(load_word(p));
        if (low != 0) {
            return p + (lowest_set_bit(low) >> 3);
        }
        p += 8;
    }
}

// A line end, the NUL after the data, or a 0x1A, which read_line finds to
// end the data.
inline bool ends_line(char c) {
    return c == '\n' || c == '\r' || c == '\0' || c == eof_byte;
}

// A number, of value `value`, in the form write_plain writes: digits
// without a leading zero, a fraction without a trailing zero, no "-0", no
// sign but a minus, no exponent, and its value's shortest digits: at most
// 15 of them, or more where they are shown to be.
FACEFOLD_ALWAYS_INLINE bool is_plain_text(const number_parts& n, double value) {
    if (n.has_exponent || n.whole == 0 || *n.begin == '+' ||
        (n.whole > 1 && n.begin[n.negative] == '0')) {
        return false;
    }
    if (n.has_point) {
        if (n.fraction() == 0 || n.end[-1] == '0') {
            return false;
        }
    } else if (n.negative && n.mantissa == 0) {
        return false;
    }
    if (n.digits <= 15) {
        return true;
    }
    if (!n.has_point) {
        return false;
    }
    // Leading zeros are no significant digits ("0.000000000000170530257"):
    // up to 15 others, the value well inside the normal range, are the
    // shortest digits as they are.
    if (n.whole == 1 && n.begin[n.negative] == '0') {
        int zeros = 1;
        for (const char* q = n.begin + n.negative + 2; *q == '0'; ++q) {
            ++zeros;
        }
        if (n.digits - zeros <= 15 && n.exponent > -300) {
            return true;
        }
    }
    return is_shortest_long_decimal(n, value < 0 ? -value : value);
}

// The top bit of each byte of `word` that is no digit; the lowest one is
// exact. A digit less '0' is at most 9; any other byte falls below zero or
// lands at 0x80 and above.
FACEFOLD_ALWAYS_INLINE std::uint64_t no_digit(std::uint64_t word) {
    const std::uint64_t below_zero = (word - 0x3030303030303030u) & ~word;
    const std::uint64_t above_nine = (word + 0x4646464646464646u) | word;
    return (below_zero | above_nine) & 0x8080808080808080u;
}

// The top bit of each byte of `word` that is zero, exactly.
FACEFOLD_ALWAYS_INLINE std::uint64_t zero_bytes(std::uint64_t word) {
    constexpr std::uint64_t low_seven = 0x7F7F7F7F7F7F7F7Fu;
    return ~(((word & low_seven) + low_seven) | word) & ~low_seven;
}

// A coordinate whose text `key` holds, where it is an integer: an optional
// minus and up to eight characters of digits in all. Its value is exact;
// `tidy` is cleared for a leading zero and for "-0", as is_plain_text
// says of them. False, and nothing set, for any other text.
FACEFOLD_ALWAYS_INLINE bool read_integer_coordinate(const text_key& key, double& value,
                                                    bool& tidy) {
    const unsigned negative = (key.word & 0xFF) == '-';
    const unsigned count = key.length - negative;
    const std::uint64_t word = key.word >> (8 * negative);
    const std::uint64_t digit_bytes =
        count >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * count)) - 1;
    if (count == 0 || (no_digit(word) & digit_bytes) != 0) {
        return false;
    }
    // The digits moved to the top, zeros below them, then pairs, fours and
    // eights of digits joined in every lane at once (the first is the
    // lowest byte).
    std::uint64_t v = (word - 0x3030303030303030u) << (8 * (8 - count));
    v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFu;
    v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFu;
    v = (v * 10000 + (v >> 32)) & 0xFFFFFFFFu;
    const double magnitude = static_cast<double>(v);
    value = negative != 0 ? -magnitude : magnitude;
    if ((count > 1 && (word & 0xFF) == '0') || (negative != 0 && v == 0)) {
        tidy = false;
    }
    return true;
}

// The text written for the ith coordinate, of `own` bytes, where that text
// is not what is written: `length` bytes of `text`, kept in the face's room.
FACEFOLD_ALWAYS_INLINE void rewrite_coordinate(face_texts& texts, int i, std::size_t own,
                                               const char* text, std::size_t length) {
    texts.rewritten_points |= 1U << i;
    texts.point_own_length[i] = static_cast<unsigned char>(own);
    texts.point_length[i] = static_cast<unsigned char>(length);
    std::memcpy(texts.point_room[i], text, sizeof rewritten_coordinate::plain);
}

// The same where that text is the first `length` bytes of the coordinate's
// own at `p`, of up to 15 bytes: two words, which the text and what follows
// it in the block hold.
FACEFOLD_ALWAYS_INLINE void rewrite_coordinate_as_prefix(face_texts& texts, int i, const char* p,
                                                         std::size_t own, std::size_t length) {
    texts.rewritten_points |= 1U << i;
    texts.point_own_length[i] = static_cast<unsigned char>(own);
    texts.point_length[i] = static_cast<unsigned char>(length);
    std::memcpy(texts.point_room[i], p, 16);
}

// Powers of ten below 10^8 as integers.
inline constexpr std::uint64_t integer_powers_of_ten[8] = {1,     10,     100,     1000,
                                                           10000, 100000, 1000000, 10000000};

// The value of the `count` digits (1 to 8) that start `word`, the first
// its lowest byte: the digits moved to the top, zeros below them, then
// pairs, fours and eights of digits joined in every lane at once.
FACEFOLD_ALWAYS_INLINE std::uint64_t digits_value(std::uint64_t word, unsigned count) {
    std::uint64_t v = (word - 0x3030303030303030u) << (8 * (8 - count));
    v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFu;
    v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFu;
    return (v * 10000 + (v >> 32)) & 0xFFFFFFFFu;
}

// A coordinate of up to seven characters, a point and up to seven digits
// ("-467.726", "2310.0000", "0.4375", as editors write numbers with a
// fixed count of decimals or six significant digits), read from two words:
// its value in one correctly rounded division, and what write_plain writes
// of it, which is the text without the zeros that end its fraction (and
// without the point where nothing else is left of it); kept by its text.
// Null, with nothing kept, for any other text.
FACEFOLD_ALWAYS_INLINE const char* read_short_decimal(const char* p, double& value, int i,
                                                      face_texts& texts, coordinate_memos& memos) {
    const std::uint64_t word = load_word(p);
    const std::uint64_t points = zero_bytes(word ^ 0x2E2E2E2E2E2E2E2Eu); // "." bytes
    if (points == 0) {
        return nullptr;
    }
    const unsigned negative = *p == '-';
    const unsigned length = lowest_set_bit(points) >> 3; // of the integer and its sign
    const std::uint64_t integer_word = word >> (8 * negative);
    const std::uint64_t none = no_digit(integer_word); // the lowest is exact
    const unsigned whole = length - negative;
    // Digits alone up to the point, at least one, and no leading zero.
    if (length <= negative || none == 0 || (lowest_set_bit(none) >> 3) != whole ||
        (whole > 1 && p[negative] == '0')) {
        return nullptr;
    }
    const char* const fraction = p + length + 1;
    const std::uint64_t fraction_word = load_word(fraction);
    const std::uint64_t after = no_digit(fraction_word);
    const unsigned count = after == 0 ? 8 : lowest_set_bit(after) >> 3;
    if (count == 0 || count == 8 || fraction[count] != ' ') {
        return nullptr;
    }
    const std::uint64_t integer = digits_value(integer_word, whole);
    const std::uint64_t decimals = digits_value(fraction_word, count);
    const double magnitude =
        static_cast<double>(integer * integer_powers_of_ten[count] + decimals) /
        powers_of_ten[count];
    // The last digit of the fraction that is no zero, where there is one.
    const std::uint64_t digit_bytes = (std::uint64_t{1} << (8 * count)) - 1;
    const std::uint64_t not_zero =
        ~zero_bytes(fraction_word ^ 0x3030303030303030u) & 0x8080808080808080u & digit_bytes;
    std::size_t written = length; // the integer alone
    if (not_zero != 0) {
        written = length + 2 + (highest_set_bit(not_zero) >> 3);
    } else if (negative != 0 && integer == 0) {
        return nullptr; // "-0.00" is written "0"
    }
    value = negative != 0 ? -magnitude : magnitude;
    const std::size_t own = length + 1 + count;
    text_key short_key;
    long_text_key key;
    if (written == own && short_key.read_up_to_eight(p)) {
        memos.own_short.keep(short_key, value); // found before any other
    } else if (key.read(p)) {
        memos.known.keep(key, {value, static_cast<unsigned char>(written == own ? 0 : written)});
    }
    if (written != own) {
        rewrite_coordinate_as_prefix(texts, i, p, own, written);
    }
    return fraction + count + 1;
}

// A coordinate read for the first time, or found no more: scanned, valued
// and written, then kept by its text; where the text written is too long
// for the face's room, or its own too long to be skipped by a byte's count,
// the points are to be written from their parts. Only a text of up to 15
// bytes can be a short decimal.
inline const char* read_new_coordinate(const char* p, double& value, int i, face_texts& texts,
                                       coordinate_memos& memos, bool up_to_15_bytes) {
    if (up_to_15_bytes) {
        if (const char* const end = read_short_decimal(p, value, i, texts, memos)) {
            return end;
        }
    }
    longer_text_key key;
    const bool keyed = up_to_15_bytes ? key.read(p) : key.read_beyond_fifteen(p);
    if (keyed) {
        if (const rewritten_coordinate* known = memos.rewritten.find(key)) {
            value = known->value;
            if (known->length != 0) {
                rewrite_coordinate(texts, i, key.length, known->plain, known->length);
            }
            return p + key.length + 1;
        }
    }
    const number_parts n = scan_parts(p);
    double v = 0;
    if (n.end == nullptr || *n.end != ' ' ||
        (!value_in_one_step(n, v) && number_value(n, v) != number_status::ok)) {
        return nullptr;
    }
    value = v;
    if (is_plain_text(n, v)) {
        text_key short_key;
        long_text_key long_key;
        if (short_key.read_up_to_eight(p)) {
            memos.own_short.keep(short_key, v);
        } else if (long_key.read(p)) {
            memos.known.keep(long_key, {v, 0});
        } else if (keyed) {
            rewritten_coordinate entry;
            entry.value = v;
            memos.rewritten.keep(key, entry);
        }
        return n.end + 1;
    }
    rewritten_coordinate entry;
    entry.value = v;
    char text[number_text_capacity];
    const auto written = static_cast<std::size_t>(write_plain(text, v, n) - text);
    const auto own = static_cast<std::size_t>(n.end - p);
    if (written > sizeof entry.plain || own > 255) {
        texts.rewritten_points |= face_texts::from_parts;
        return n.end + 1;
    }
    entry.length = static_cast<unsigned char>(written);
    std::memcpy(entry.plain, text, sizeof entry.plain);
    rewrite_coordinate(texts, i, own, text, written);
    if (keyed) {
        memos.rewritten.keep(key, entry);
    }
    return n.end + 1;
}

// A coordinate of any other text than a short one in its written form:
// mostly found by its text, of up to 15 bytes, among those read before.
FACEFOLD_NOINLINE inline const char* read_longer_coordinate(const char* p, double& value, int i,
                                                            face_texts& texts,
                                                            coordinate_memos& memos) {
    long_text_key long_key;
    if (!long_key.read(p)) {
        return read_new_coordinate(p, value, i, texts, memos, false);
    }
    if (const known_coordinate* known = memos.known.find(long_key)) {
        value = known->value;
        if (known->written != 0) {
            rewrite_coordinate_as_prefix(texts, i, p, long_key.length, known->written);
        }
        return p + long_key.length + 1;
    }
    return read_new_coordinate(p, value, i, texts, memos, true);
}

// The ith coordinate of a face's points and the blank after it: mostly a
// short integer, else a text of up to 15 bytes, found by its text among
// those read before. Null for no number, or one out of range.
FACEFOLD_ALWAYS_INLINE const char* read_coordinate(const char* p, double& value, int i,
                                                   face_texts& texts, coordinate_memos& memos) {
    text_key key;
    if (key.read_up_to_eight(p)) {
        // Only texts followed by a blank are kept.
        if (const double* known = memos.own_short.find(key)) {
            value = *known;
            return p + key.length + 1;
        }
        bool tidy_integer = true;
        if (p[key.length] == ' ' && read_integer_coordinate(key, value, tidy_integer) &&
            tidy_integer) {
            memos.own_short.keep(key, value);
            return p + key.length + 1;
        }
    }
    return read_longer_coordinate(p, value, i, texts, memos);
}

// The three points of a face at `p`, its first "(", one blank between
// items, into `f` as the general reader has them, with their texts as the
// writers write them; returns where the name starts, null for any other
// text.
inline const char* read_usual_points(const char* p, face_fields& f, coordinate_memos& memos) {
    const char* const first = p;
    if ((p = expect(p, "( ")) == nullptr) {
        return nullptr;
    }
    face_texts& t = f.texts;
    t.rewritten_points = 0;
    for (int i = 0; i < 9; i += 3) {
        if ((p = read_coordinate(p, f.points[i], i, t, memos)) == nullptr ||
            (p = read_coordinate(p, f.points[i + 1], i + 1, t, memos)) == nullptr ||
            (p = read_coordinate(p, f.points[i + 2], i + 2, t, memos)) == nullptr ||
            (p = i == 6 ? expect(p, ") ") : expect(p, ") ( ")) == nullptr) {
            return nullptr;
        }
    }
    t.begin_face();
    t.points = std::string_view(first, static_cast<std::size_t>(p - first));
    const unsigned rewritten = t.rewritten_points;
    t.points_tidy = rewritten == 0;
    t.points_from_parts = (rewritten & face_texts::from_parts) != 0;
    if (t.points_from_parts) {
        // Written from their parts, as the general reader has them: each
        // coordinate is followed by one blank, each third by ") ( ".
        const char* q = first + 2;
        for (int i = 0; i < 9; ++i) {
            f.point_parts[i] = scan_parts(q);
            q = f.point_parts[i].end + (i % 3 == 2 ? 5 : 1);
        }
    }
    return p;
}

// A surface-flag number as editors write it: an optional minus and up to 15
// digits, then a byte at or below the blank; null for any other text. Such a
// text is what scan_number takes whole.
FACEFOLD_ALWAYS_INLINE const char* read_flag_number(const char* p, std::string_view& text) {
    const char* const begin = p;
    p += *p == '-';
    std::uint64_t none = no_digit(load_word(p));
    if ((none & 0x80) != 0) {
        return nullptr; // no digit first
    }
    if (none == 0) {
        // Eight digits and more ("134217728"): the word after the first.
        p += 8;
        none = no_digit(load_word(p));
        if (none == 0) {
            return nullptr;
        }
    }
    p += lowest_set_bit(none) >> 3;
    if (static_cast<unsigned char>(*p) > ' ') {
        return nullptr;
    }
    text = std::string_view(begin, static_cast<std::size_t>(p - begin));
    return p;
}

// The three surface-flag numbers after the V scale at `p`, one blank before
// each, and the line feed or carriage return that ends the line, with at
// most one blank before it; as read_face_end reads them. Null for any other
// end, which read_face_end is left to read.
FACEFOLD_ALWAYS_INLINE const char* read_three_flags(const char* p, face_fields& f) {
    for (std::string_view& flag : f.surface_flags) {
        if (*p != ' ' || (p = read_flag_number(p + 1, flag)) == nullptr) {
            return nullptr;
        }
    }
    p += *p == ' ';
    return *p == '\n' || *p == '\r' ? p : nullptr;
}

// The usual end of a face: nothing, a blank, or three surface flags before
// the line end; null for any other.
FACEFOLD_ALWAYS_INLINE const char* read_usual_end(const char* p, face_fields& f) {
    if (*p == '\n' || *p == '\r' || (*p == ' ' && (p[1] == '\n' || p[1] == '\r'))) {
        f.has_surface_flags = false;
        return p + (*p == ' ');
    }
    // Mostly no flags at all, read as one word.
    if ((load_word(p) & 0xFFFFFFFFFFFFu) == text_word(" 0 0 0") && (p[6] == '\n' || p[6] == '\r')) {
        for (int i = 0; i < 3; ++i) {
            f.surface_flags[i] = std::string_view(p + 1 + 2 * i, 1);
        }
        f.has_surface_flags = true;
        return p + 6;
    }
    if (const char* const end = read_three_flags(p, f)) {
        f.has_surface_flags = true;
        return end;
    }
    return nullptr;
}

// What follows the V scale at `v_scale_end`, up to the line end: mostly
// nothing, a blank (some editors end every face with one) or three surface
// flags (Quake 2 and 3), read here, any other text as read_face_end reads
// it. Returns the line end and sets `outcome`; null where the line does not
// end in the block (a NUL, the end of the data, or the next block), and
// where braces follow the face, which the general reader writes.
FACEFOLD_ALWAYS_INLINE const char* read_usual_face_end(const char* v_scale_end, face_fields& f,
                                                       face_outcome& outcome) {
    if (const char* const end = read_usual_end(v_scale_end, f)) {
        outcome = face_outcome::translated;
        return end;
    }
    const char* end = v_scale_end;
    while (!ends_line(*end)) {
        ++end;
    }
    if (*end == '\0' || *end == eof_byte) {
        return nullptr;
    }
    outcome = read_face_end(v_scale_end, end, f);
    return f.braces.empty() ? end : nullptr;
}

// A face line of the usual shape where it stands in the block: the
// indentation, the face up to its V scale as `read_face(p)` reads it (null
// where it is not of that shape), what follows it, and then the face written
// by `write_face(indentation, outcome)`, which gives the face's result.
// Returns the line end; null, with nothing written, for any other line.
template <typename ReadFace, typename WriteFace>
FACEFOLD_ALWAYS_INLINE const char* translate_in_block(const char* line, face_fields& f,
                                                      face_result& result, ReadFace read_face,
                                                      WriteFace write_face) {
    const char* p = line;
    while (*p == ' ' || *p == '\t') {
        ++p;
    }
    if (*p != '(') {
        return nullptr;
    }
    const char* const v_scale_end = read_face(p);
    if (v_scale_end == nullptr) {
        return nullptr;
    }
    face_outcome outcome = face_outcome::translated;
    const char* const end = read_usual_face_end(v_scale_end, f, outcome);
    if (end == nullptr) {
        return nullptr;
    }
    result = write_face(std::string_view(line, static_cast<std::size_t>(p - line)), outcome);
    return end;
}

} // namespace block_text
} // namespace facefold
