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

// Reads the `r`th real of a standard face into `value` and `f`: its value
// and its text, kept where that is written as it stands, else its parts.
// Ended by white space or the line's end.
struct standard_real_reader {
    int r;
    double& value;
    face_fields& f;

    FACEFOLD_ALWAYS_INLINE memo_reading read_new(const char* p, const long_text_key* key,
                                                 double& entry) const {
        if (fast_paths && key != nullptr && read_short_plain_real(p, key->length, entry)) {
            return {p + key->length, true};
        }
        const number_parts n = scan_parts(p);
        if (n.end == nullptr || static_cast<unsigned char>(*n.end) > ' ' ||
            (!value_in_one_step(n, entry) && number_value(n, entry) != number_status::ok)) {
            return {};
        }
        if (is_plain_text(n, entry)) {
            return {n.end, true};
        }
        f.real_parts[r] = n;
        return {n.end, false};
    }
    // Every text kept is written as it stands.
    FACEFOLD_ALWAYS_INLINE const char* take(const char* p, const char* end, double entry,
                                            bool kept) const {
        value = entry;
        f.texts.reals[r] = std::string_view(p, static_cast<std::size_t>(end - p));
        if (kept) {
            f.texts.plain |= real_bit(r);
        }
        return end;
    }
};

// A real of the face, the `r`th of the five, and its text: mostly one digit
// ("0", "1"), else found by its text among those read before. Ended by
// white space or the line's end; null for no number or one out of range.
FACEFOLD_ALWAYS_INLINE const char* read_real(const char* p, int r, double& value, face_fields& f,
                                             text_memo<double>& short_memo,
                                             text_memo<double, long_text_key>& memo) {
    // Most texts fit one word: one digit, with a minus or without, or a
    // text found by that word alone.
    text_key key;
    if (fast_paths && key.read(p)) {
        const auto first = static_cast<unsigned>(key.word & 0xFF);
        unsigned d = 0;
        if (key.length == 1 && digit_value(static_cast<char>(first), d)) {
            value = static_cast<double>(d);
            f.texts.reals[r] = std::string_view(p, 1);
            f.texts.plain |= real_bit(r);
            return p + 1;
        }
        if (key.length == 2 && first == '-' && digit_value(p[1], d) && d != 0) {
            value = -static_cast<double>(d);
            f.texts.reals[r] = std::string_view(p, 2);
            f.texts.plain |= real_bit(r);
            return p + 2;
        }
        if (const double* known = short_memo.find(key)) {
            value = *known;
            f.texts.reals[r] = std::string_view(p, key.length);
            f.texts.plain |= real_bit(r);
            return p + key.length;
        }
        double entry = 0;
        if (read_short_plain_real(p, key.length, entry)) {
            short_memo.keep(key, entry);
            value = entry;
            f.texts.reals[r] = std::string_view(p, key.length);
            f.texts.plain |= real_bit(r);
            return p + key.length;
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
    return read_remembered(p, memo, standard_real_reader{r, value, f});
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
    const std::uint64_t second = load_word(p + 8);
    std::uint64_t low = each_at_or_below_blank(first);
    std::uint64_t high = each_at_or_below_blank(second);
    for (int k = 1; k < count; ++k) { // the ends before the last
        if (low != 0) {
            low &= low - 1;
        } else {
            high &= high - 1;
        }
    }
    if (low != 0) {
        key.word = first & (low ^ (low - 1));
        key.second = 0;
        key.length = lowest_set_bit(low) >> 3;
        return true;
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
    text_memo<double, long_text_key>& reals = memos.reals;
    text_memo<double>& short_reals = memos.short_reals;
    if ((p = read_real(p, 0, a.u_offset, f, short_reals, reals)) == nullptr ||
        (p = expect(p, " ")) == nullptr ||
        (p = read_real(p, 1, a.v_offset, f, short_reals, reals)) == nullptr ||
        (p = expect(p, " ")) == nullptr) {
        return nullptr;
    }
    return read_reals<2, 3>(p, f, memos.rotations_and_scales, [&](const char* q) {
        if ((q = read_real(q, 2, f.rotation, f, short_reals, reals)) == nullptr ||
            (q = expect(q, " ")) == nullptr ||
            (q = read_real(q, 3, a.u_scale, f, short_reals, reals)) == nullptr ||
            (q = expect(q, " ")) == nullptr) {
            return q;
        }
        return read_real(q, 4, a.v_scale, f, short_reals, reals);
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
