#include "convert/usual_standard_face.hpp"

#include "convert/number_text.hpp"

namespace facefold {
namespace {

using namespace block_text;

// The digits from `p` on appended to `m`, two at a time; returns where they
// end, at a byte that is no digit.
FACEFOLD_ALWAYS_INLINE const char* append_digits(const char* p, std::uint64_t& m) {
    unsigned first = 0;
    unsigned second = 0;
    while (digit_value(p[0], first)) {
        if (!digit_value(p[1], second)) {
            m = m * 10 + first;
            return p + 1;
        }
        m = m * 100 + first * 10 + second;
        p += 2;
    }
    return p;
}

// A real of `length` bytes at `p`, up to 15, as write_plain writes it: an
// optional minus, digits without a leading zero, and an optional point and
// fraction without a trailing zero; its value, in one step as
// value_in_one_step takes it (up to 15 digits are exact in a double). False
// for any other text, which is scanned in full.
FACEFOLD_ALWAYS_INLINE bool read_short_plain_real(const char* p, unsigned length, double& value) {
    const bool negative = *p == '-';
    const char* const first = p + negative;
    std::uint64_t m = 0;
    const char* q = append_digits(first, m);
    if (q == first || (*first == '0' && q - first > 1)) {
        return false;
    }
    int fraction = 0;
    if (*q == '.') {
        const char* const point = q;
        q = append_digits(point + 1, m);
        fraction = static_cast<int>(q - point - 1);
        if (fraction == 0 || q[-1] == '0') {
            return false;
        }
    } else if (negative && m == 0) {
        return false; // "-0" is written "0"
    }
    if (q != p + length) {
        return false;
    }
    const double magnitude = static_cast<double>(m) / powers_of_ten[fraction];
    value = negative ? -magnitude : magnitude;
    return true;
}

// The `r`th real of a standard face read in full into `value` and `f`: its
// value and its text, and its parts where the text is not what write_plain
// writes. Ended by white space or the line's end; null for no number or one
// out of range.
FACEFOLD_NOINLINE const char* read_real_in_full(const char* p, int r, double& value,
                                                face_fields& f) {
    const number_parts n = scan_parts(p);
    double v = 0;
    if (n.end == nullptr || static_cast<unsigned char>(*n.end) > ' ' ||
        (!value_in_one_step(n, v) && number_value(n, v) != number_status::ok)) {
        return nullptr;
    }
    value = v;
    f.texts.reals[r] = std::string_view(p, static_cast<std::size_t>(n.end - p));
    if (is_plain_text(n, v)) {
        f.texts.plain |= real_bit(r);
    } else {
        f.real_parts[r] = n;
    }
    return n.end;
}

// The `r`th real and its text where that is `length` bytes written as it
// stands.
FACEFOLD_ALWAYS_INLINE const char* take_plain_real(const char* p, unsigned length, int r,
                                                   double entry, double& value, face_fields& f) {
    value = entry;
    f.texts.reals[r] = std::string_view(p, length);
    f.texts.plain |= real_bit(r);
    return p + length;
}

// A real of the face, the `r`th of the five, and its text: mostly one digit
// ("0", "1") or a text of up to seven bytes found by its word among those
// read before, else read at once where it is as write_plain writes it, up
// to 15 bytes, and in full otherwise. Ended by white space or the line's
// end; null for no number or one out of range.
FACEFOLD_ALWAYS_INLINE const char* read_real(const char* p, int r, double& value, face_fields& f,
                                             text_memo<double>& memo) {
    if (fast_paths) {
        double entry = 0;
        text_key key;
        if (key.read(p)) {
            const auto first = static_cast<unsigned>(key.word & 0xFF);
            unsigned d = 0;
            if (key.length == 1 && digit_value(static_cast<char>(first), d)) {
                return take_plain_real(p, 1, r, static_cast<double>(d), value, f);
            }
            if (key.length == 2 && first == '-' && digit_value(p[1], d) && d != 0) {
                return take_plain_real(p, 2, r, -static_cast<double>(d), value, f);
            }
            if (const double* known = memo.find(key)) {
                return take_plain_real(p, key.length, r, *known, value, f);
            }
            if (read_short_plain_real(p, key.length, entry)) {
                memo.keep(key, entry);
                return take_plain_real(p, key.length, r, entry, value, f);
            }
        } else {
            // Longer texts are mostly each its own ("-3500.71866"): not kept.
            long_text_key long_key;
            if (long_key.read(p) && read_short_plain_real(p, long_key.length, entry)) {
                return take_plain_real(p, long_key.length, r, entry, value, f);
            }
        }
    }
    const bool negative = *p == '-';
    unsigned d = 0;
    if (digit_value(p[negative], d) && static_cast<unsigned char>(p[negative + 1]) <= ' ') {
        value = negative ? -static_cast<double>(d) : static_cast<double>(d);
        f.texts.reals[r] = std::string_view(p, negative + 1U);
        if (!(negative && d == 0)) { // "-0" is written "0"
            f.texts.plain |= real_bit(r);
        } else {
            f.real_parts[r] = scan_parts(p);
        }
        return p + negative + 1;
    }
    return read_real_in_full(p, r, value, f);
}

// The top bit of each byte of `word` at or below the blank, every one exact.
FACEFOLD_ALWAYS_INLINE std::uint64_t each_at_or_below_blank(std::uint64_t word) {
    constexpr std::uint64_t low_seven = 0x7F7F7F7F7F7F7F7Fu;
    return ~(((word & low_seven) + 0x5F5F5F5F5F5F5F5Fu) | word) & ~low_seven;
}

// The key of the text at `p` up to its `count`th byte at or below the blank,
// of up to 15 bytes; false where it is longer. It holds `count` reals of a
// face and the blanks between them; it is kept only where they were read as
// such.
template <int count> FACEFOLD_ALWAYS_INLINE bool read_reals_key(const char* p, long_text_key& key) {
    const std::uint64_t first = load_word(p);
    std::uint64_t low = each_at_or_below_blank(first);
    int left = count - 1; // ends before the last
    for (; left > 0 && low != 0; --left) {
        low &= low - 1;
    }
    if (low != 0) {
        key.word = first & (low ^ (low - 1));
        key.second = 0;
        key.length = lowest_set_bit(low) >> 3;
        return true;
    }
    const std::uint64_t second = load_word(p + 8);
    std::uint64_t high = each_at_or_below_blank(second);
    for (; left > 0; --left) {
        high &= high - 1;
    }
    if (high == 0) {
        return false;
    }
    key.word = first;
    key.second = second & (high ^ (high - 1));
    key.length = 8 + (lowest_set_bit(high) >> 3);
    return true;
}

// Where the `r`th real of a standard face goes.
FACEFOLD_ALWAYS_INLINE double& real_of(face_fields& f, int r) {
    switch (r) {
    case 0:
        return f.axes.u_offset;
    case 1:
        return f.axes.v_offset;
    case 2:
        return f.rotation;
    case 3:
        return f.axes.u_scale;
    default:
        return f.axes.v_scale;
    }
}

// The `count` reals from the `first`th on at `p`, one blank apart, and
// their texts: mostly found as one text among those read before, else read
// one by one by `read_each(p)` and kept where each is written as it stands.
// Returns where the last ends; null for any other text.
template <int first, int count, typename ReadEach>
FACEFOLD_ALWAYS_INLINE const char* read_reals(const char* p, face_fields& f,
                                              text_memo<reals_text<count>, long_text_key>& memo,
                                              ReadEach read_each) {
    face_texts& t = f.texts;
    constexpr unsigned bits = ((1U << count) - 1) * real_bit(first);
    long_text_key key;
    const bool keyed = fast_paths && read_reals_key<count>(p, key);
    if (keyed) {
        if (const reals_text<count>* known = memo.find(key)) {
            const char* q = p;
            for (int i = 0; i < count; ++i) {
                real_of(f, first + i) = known->values[i];
                t.reals[first + i] = std::string_view(q, known->lengths[i]);
                q += known->lengths[i] + 1;
            }
            t.plain |= bits;
            return p + key.length;
        }
    }
    const char* const end = read_each(p);
    if (end == nullptr) {
        return nullptr;
    }
    if (keyed && (t.plain & bits) == bits) {
        reals_text<count> known;
        for (int i = 0; i < count; ++i) {
            known.values[i] = real_of(f, first + i);
            known.lengths[i] = static_cast<unsigned char>(t.reals[first + i].size());
        }
        memo.keep(key, known);
    }
    return end;
}

// Reads the usual standard face into the fields as the general reader
// would: one blank between items. `p` is at the first "("; returns where the
// V scale ends, null for any other line.
FACEFOLD_ALWAYS_INLINE const char* read_usual_standard_face(const char* p, face_fields& f,
                                                            usual_standard_face_memos& memos) {
    if ((p = read_usual_points(p, f, memos.coordinates)) == nullptr) {
        return nullptr;
    }
    const char* const name = p;
    p = find_at_or_below_blank(p); // where every name ends
    if (p == name || *p != ' ') {
        return nullptr;
    }
    f.texture_name = std::string_view(name, static_cast<std::size_t>(p - name));
    ++p;
    axis_alignment& a = f.axes;
    text_memo<double>& reals = memos.reals;
    if ((p = read_real(p, 0, a.u_offset, f, reals)) == nullptr || (p = expect(p, " ")) == nullptr ||
        (p = read_real(p, 1, a.v_offset, f, reals)) == nullptr || (p = expect(p, " ")) == nullptr) {
        return nullptr;
    }
    return read_reals<2, 3>(p, f, memos.rotations_and_scales, [&](const char* q) {
        if ((q = read_real(q, 2, f.rotation, f, reals)) == nullptr ||
            (q = expect(q, " ")) == nullptr ||
            (q = read_real(q, 3, a.u_scale, f, reals)) == nullptr ||
            (q = expect(q, " ")) == nullptr) {
            return q;
        }
        return read_real(q, 4, a.v_scale, f, reals);
    });
}

} // namespace

const char* translate_usual_standard_face(const char* line, face_fields& fields,
                                          usual_standard_face_memos& memos, output_buffer& out,
                                          face_result& result) {
    return translate_in_block(
        line, fields, result,
        [&](const char* p) { return read_usual_standard_face(p, fields, memos); },
        [&](std::string_view indentation, face_outcome outcome) {
            return write_valve_face<text_room::padded>(indentation, fields, outcome, out);
        });
}

} // namespace facefold
