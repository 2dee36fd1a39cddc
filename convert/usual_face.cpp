#include "convert/usual_face.hpp"

#include "convert/line_reader.hpp"
#include "convert/long_decimal.hpp"
#include "convert/number_text.hpp"

#include <cstdint>
#include <cstring>

namespace facefold {
namespace {

// Everything here reads text in the block, as block_text says.
using namespace block_text;

// face_texts::set, in line: called for every real of every face.
FACEFOLD_ALWAYS_INLINE void set_text(face_texts& t, int r, std::string_view text,
                                     const real_text_forms& forms) {
    t.reals[r] = text;
    t.six_decimals |= forms.six_decimals ? real_bit(r) : 0;
    t.six_padding[r] = forms.six_padding;
    t.nine_digits |= forms.nine_digits ? real_bit(r) : 0;
}

// An axis number with an exponent or many digits ("-2.22045e-16", as
// editors write the noise of their floats); out of line, since most are
// short. An axis is single-precision: beyond that range the line is no face
// of the form, which the general reader says.
FACEFOLD_NOINLINE bool read_long_axis_number(const number_parts& n, double& value) {
    // What one step reads is below 2^53 x 10^22, far inside the float range.
    float single = 0;
    return value_in_one_step(n, value) || number_value(n, value, single) == number_status::ok;
}

// Reads an axis number into `value`, with the blank after it; every one
// read is kept.
struct axis_number_reader {
    double& value;

    template <typename Key>
    FACEFOLD_ALWAYS_INLINE memo_reading read_new(const char* p, const Key*, double& entry) const {
        const number_parts n = scan_parts(p);
        if (n.end == nullptr || *n.end != ' ') {
            return {};
        }
        // Up to 15 digits and no exponent: exact in one step, and far inside
        // the float range.
        if (!n.has_exponent && n.digits <= 15) {
            value_in_one_step(n, entry);
        } else if (!read_long_axis_number(n, entry)) {
            return {};
        }
        return {n.end, true};
    }
    FACEFOLD_ALWAYS_INLINE const char* take(const char*, const char* end, double entry,
                                            bool) const {
        value = entry;
        return end + 1; // only texts ending with a blank are kept
    }
};

// An axis number of any other form and the blank after it, found by its
// text among those read before or read and kept: mostly of up to 15 bytes,
// by two words.
FACEFOLD_ALWAYS_INLINE const char* read_other_axis_number(const char* p, double& value,
                                                          axis_number_memos& memos) {
    long_text_key key;
    if (!key.read(p)) {
        return read_remembered(p, memos.longer, axis_number_reader{value});
    }
    if (const double* known = memos.up_to_15.find(key)) {
        value = *known;
        return p + key.length + 1; // only texts ending with a blank are kept
    }
    double entry = 0;
    const memo_reading reading = axis_number_reader{value}.read_new(p, &key, entry);
    if (reading.end == nullptr) {
        return nullptr;
    }
    memos.up_to_15.keep(key, entry);
    value = entry;
    return reading.end + 1;
}

// A number of an axis and the blank after it: mostly "0", "1" or "-1".
FACEFOLD_ALWAYS_INLINE const char* read_axis_number(const char* p, double& value,
                                                    axis_number_memos& memo) {
    const std::uint64_t word = load_word(p);
    if ((word & 0xFFFF) == text_word("0 ")) {
        value = 0;
        return p + 2;
    }
    if ((word & 0xFFFFFF) == text_word("-1 ")) {
        value = -1;
        return p + 3;
    }
    const bool negative = *p == '-';
    unsigned d = 0;
    if (digit_value(p[negative], d) && p[negative + 1] == ' ') {
        value = negative ? -static_cast<double>(d) : static_cast<double>(d);
        return p + negative + 2;
    }
    return read_other_axis_number(p, value, memo);
}

// The directions of the world's axes, which most texture axes are, each
// read as one word: "1 0 0 ", "0 -1 0 " and so on; null for any other text.
FACEFOLD_ALWAYS_INLINE const char* read_world_axis(const char* p, double* axis) {
    const std::uint64_t word = load_word(p);
    const std::uint64_t six = word & 0xFFFFFFFFFFFFu;
    const std::uint64_t seven = word & 0xFFFFFFFFFFFFFFu;
    const auto set = [axis](double x, double y, double z) {
        axis[0] = x;
        axis[1] = y;
        axis[2] = z;
    };
    if (seven == text_word("0 0 -1 ")) {
        set(0, 0, -1);
        return p + 7;
    }
    if (six == text_word("1 0 0 ")) {
        set(1, 0, 0);
        return p + 6;
    }
    if (seven == text_word("0 -1 0 ")) {
        set(0, -1, 0);
        return p + 7;
    }
    if (six == text_word("0 1 0 ")) {
        set(0, 1, 0);
        return p + 6;
    }
    if (seven == text_word("-1 0 0 ")) {
        set(-1, 0, 0);
        return p + 7;
    }
    if (six == text_word("0 0 1 ")) {
        set(0, 0, 1);
        return p + 6;
    }
    return nullptr;
}

// A texture axis, its three numbers and the blank after each.
FACEFOLD_ALWAYS_INLINE const char* read_axis(const char* p, double* xyz, axis_number_memos& memo) {
    if (const char* along_world = read_world_axis(p, xyz)) {
        return along_world;
    }
    if ((p = read_axis_number(p, xyz[0], memo)) == nullptr ||
        (p = read_axis_number(p, xyz[1], memo)) == nullptr) {
        return nullptr;
    }
    return read_axis_number(p, xyz[2], memo);
}

// The forms in which the text that `n` scanned can be written as it stands,
// for a real whose float is the text's own: both need the text's own
// digits, in plain notation.
FACEFOLD_ALWAYS_INLINE real_text_forms text_forms(const number_parts& n, float single) {
    real_text_forms forms;
    // The text's own digits in plain notation: no exponent, no bare point,
    // no sign but a minus, at most 15 digits and no leading zero.
    if (n.has_exponent || n.digits > 15 || (n.has_point && n.fraction() == 0) || *n.begin == '+' ||
        !(n.whole == 1 || (n.whole > 1 && n.begin[n.negative] != '0'))) {
        return forms;
    }
    forms.nine_digits =
        (n.has_point ? n.end[-1] != '0' : !(n.negative && n.mantissa == 0)) && n.digits <= 9;
    // A float holds an integer of up to seven digits exactly, and a value
    // below 10 within half a millionth, so six decimals of it give back the
    // digits of the text; so do they of a float that is the text's value
    // exactly ("128.0000", "-0.1250"), tested by one exact product: the
    // float's 24 bits times 10^6 at most fit a double.
    const int fraction = n.fraction();
    if (n.has_point ? (n.whole == 1 && fraction <= 6) ||
                          (fraction <= 6 && static_cast<double>(single) * powers_of_ten[fraction] ==
                                                (n.negative ? -static_cast<double>(n.mantissa)
                                                            : static_cast<double>(n.mantissa)))
                    : n.whole <= 7) {
        forms.six_decimals = true;
        forms.six_padding = static_cast<unsigned char>(n.has_point ? 6 - n.fraction() : 7);
    }
    return forms;
}

// Reads the `r`th real of the face into `value` and `f`: its float, its
// text, and the forms in which that can be written as it stands. Kept where
// the float is the text's own.
struct real_reader {
    int r;
    double& value;
    face_fields& f;

    // Null for a real beyond single precision: the general reader copies
    // the line.
    FACEFOLD_ALWAYS_INLINE memo_reading read_new(const char* p, const long_text_key*,
                                                 known_real& real) const {
        const number_parts n = scan_parts(p);
        // White space or the line's end follows every real.
        if (n.end == nullptr || static_cast<unsigned char>(*n.end) > ' ') {
            return {};
        }
        if (value_in_one_step(n, real.value) && float_beside(real.value, real.single)) {
            real.forms = text_forms(n, real.single);
            return {n.end, true};
        }
        if (number_value(n, real.value, real.single) == number_status::ok) {
            real.forms = real_text_forms(); // written from its float
            return {n.end, false};
        }
        return {};
    }
    FACEFOLD_ALWAYS_INLINE const char* take(const char* p, const char* end, const known_real& real,
                                            bool) const {
        value = real.value;
        f.singles[r] = real.single;
        set_text(f.texts, r, std::string_view(p, static_cast<std::size_t>(end - p)), real.forms);
        return end;
    }
};

// A real of more than one digit, found by its text among those read before
// or read and kept.
FACEFOLD_ALWAYS_INLINE const char* read_other_real(const char* p, int r, double& value,
                                                   face_fields& f,
                                                   text_memo<known_real, long_text_key>& memo) {
    return read_remembered(p, memo, real_reader{r, value, f});
}

// A real of the face, the `r`th of the five, with what write_face needs of
// it: its float, its text, and the forms in which that text can be written
// as it stands. Mostly one digit ("0", "1").
FACEFOLD_ALWAYS_INLINE const char* read_real(const char* p, int r, double& value, face_fields& f,
                                             text_memo<known_real, long_text_key>& memo) {
    const bool negative = *p == '-';
    unsigned d = 0;
    if (digit_value(p[negative], d) && static_cast<unsigned char>(p[negative + 1]) <= ' ') {
        value = negative ? -static_cast<double>(d) : static_cast<double>(d);
        f.singles[r] = static_cast<float>(value);
        real_text_forms forms;
        forms.six_decimals = true;
        forms.six_padding = 7;
        forms.nine_digits = !(negative && d == 0); // "-0" is written "0"
        set_text(f.texts, r, std::string_view(p, negative + 1U), forms);
        return p + negative + 1;
    }
    return read_other_real(p, r, value, f, memo);
}

// Reads the usual face into the fields as the general reader would: one
// blank between items. `p` is at the first "("; returns where the V scale
// ends, null for any other line.
const char* read_usual_face(const char* p, face_fields& f, usual_face_memos& memos) {
    if ((p = read_usual_points(p, f, memos.coordinates)) == nullptr) {
        return nullptr;
    }
    const char* const name = p;
    p = find_at_or_below_blank(p); // where every name ends
    if (p == name || (p = expect(p, " [ ")) == nullptr) {
        return nullptr;
    }
    f.texture_name = std::string_view(name, static_cast<std::size_t>(p - 3 - name));
    axis_alignment& a = f.axes;
    if ((p = read_axis(p, a.u_axis, memos.axis_parts)) == nullptr ||
        (p = read_real(p, 0, a.u_offset, f, memos.reals)) == nullptr ||
        (p = expect(p, " ] [ ")) == nullptr ||
        (p = read_axis(p, a.v_axis, memos.axis_parts)) == nullptr ||
        (p = read_real(p, 1, a.v_offset, f, memos.reals)) == nullptr ||
        (p = expect(p, " ] ")) == nullptr) {
        return nullptr;
    }
    // Mostly no rotation and scales of 1: "0 1 1" and the line's end or a blank.
    if ((load_word(p) & 0xFFFFFFFFFFu) == text_word("0 1 1") &&
        static_cast<unsigned char>(p[5]) <= ' ') {
        f.rotation = 0;
        a.u_scale = 1;
        a.v_scale = 1;
        real_text_forms one_digit;
        one_digit.six_decimals = true;
        one_digit.six_padding = 7;
        one_digit.nine_digits = true;
        for (int r = 2; r < 5; ++r) {
            f.singles[r] = r == 2 ? 0.0f : 1.0f;
            set_text(f.texts, r, std::string_view(p + 2 * (r - 2), 1), one_digit);
        }
        return p + 5;
    }
    if ((p = read_real(p, 2, f.rotation, f, memos.reals)) == nullptr ||
        (p = expect(p, " ")) == nullptr ||
        (p = read_real(p, 3, a.u_scale, f, memos.reals)) == nullptr ||
        (p = expect(p, " ")) == nullptr) {
        return nullptr;
    }
    return read_real(p, 4, a.v_scale, f, memos.reals);
}

} // namespace

const char* translate_usual_face(const char* line, face_fields& fields, usual_face_memos& memos,
                                 output_buffer& out, const face_options& options,
                                 face_result& result) {
    return translate_in_block(
        line, fields, result, [&](const char* p) { return read_usual_face(p, fields, memos); },
        [&](std::string_view indentation, face_outcome outcome) {
            return write_face<text_room::padded>(indentation, fields, outcome, out, options);
        });
}

} // namespace facefold
