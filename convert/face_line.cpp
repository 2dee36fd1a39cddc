#include "convert/face_line.hpp"

#include "convert/number_text.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace facefold {
namespace {

// Blank, tab, vertical tab, form feed. A line holds no line feed or carriage
// return (they end it), and leaving them out keeps every loop from running
// past the byte that ends the line.
struct white_table {
    bool white[256] = {};
    constexpr white_table() {
        for (const char c : {' ', '\t', '\v', '\f'}) {
            white[static_cast<unsigned char>(c)] = true;
        }
    }
};
constexpr white_table white_characters;

bool is_white(char c) {
    return white_characters.white[static_cast<unsigned char>(c)];
}

// White space and the bytes that end a line: the end of a texture name.
struct name_end_table {
    bool end[256] = {};
    constexpr name_end_table() {
        for (const char c : {' ', '\t', '\v', '\f', '\n', '\r', '\0'}) {
            end[static_cast<unsigned char>(c)] = true;
        }
    }
};
constexpr name_end_table name_ends;

// The line is followed by a byte that ends it, which is no white space: the
// loop stops there.
FACEFOLD_ALWAYS_INLINE const char* skip_white(const char* p) {
    while (is_white(*p)) {
        ++p;
    }
    return p;
}

// A cursor over the line; every item skips the white space before it, so a
// blank between items matches any run of white space, the empty run too.
// The byte at `end` ends the line and no item takes it for its own, so the
// loops stop there without testing for the end.
struct face_cursor {
    const char* p;
    const char* end;

    void skip_white() { p = facefold::skip_white(p); }
    bool literal(char c) {
        skip_white();
        if (*p != c || p == end) {
            return false;
        }
        ++p;
        return true;
    }
    bool number(double& value) {
        skip_white();
        return read_terminated(p, end, value) == number_status::ok;
    }
    bool number(double& value, float& single) {
        skip_white();
        return read_terminated(p, end, value, single) == number_status::ok;
    }
    bool number(double& value, decimal_digits& digits) {
        skip_white();
        return read_terminated(p, end, value, digits) == number_status::ok;
    }
    bool point(double* xyz, decimal_digits* digits) {
        return literal('(') && number(xyz[0], digits[0]) && number(xyz[1], digits[1]) &&
               number(xyz[2], digits[2]) && literal(')');
    }
    // The parts of an axis are single-precision reals like the offsets: one
    // beyond that range makes the line no face of the form.
    bool axis_part(double& value) {
        float single = 0;
        return number(value, single);
    }
    bool axis(double* xyz, double& offset, float& single) {
        return literal('[') && axis_part(xyz[0]) && axis_part(xyz[1]) && axis_part(xyz[2]) &&
               number(offset, single) && literal(']');
    }
    // Exactly three numbers, each after white space, then nothing else or
    // a comment, which is left to the caller: an origin brush stays one
    // even when its editor noted why.
    bool surface_flags(std::string_view* flags) {
        const char* q = p;
        for (int i = 0; i < 3; ++i) {
            if (!is_white(*q)) {
                return false;
            }
            q = facefold::skip_white(q);
            const std::size_t n = scan_number(q, end);
            if (n == 0) {
                return false;
            }
            flags[i] = std::string_view(q, n);
            q += n;
        }
        q = facefold::skip_white(q);
        const bool comment = end - q >= 2 && q[0] == '/' && q[1] == '/';
        if (q != end && !comment) {
            return false;
        }
        p = q;
        return true;
    }
    bool word(std::string_view& text) {
        skip_white();
        const char* begin = p;
        while (p != end && !is_white(*p)) {
            ++p;
        }
        text = std::string_view(begin, static_cast<std::size_t>(p - begin));
        return p != begin;
    }
};

constexpr double powers_of_ten[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

FACEFOLD_ALWAYS_INLINE bool digit_value(char c, unsigned& d) {
    d = static_cast<unsigned char>(c) - static_cast<unsigned>('0');
    return d <= 9;
}

// A short number, [-][digits][.digits] with 1 to 15 digits in all, as its
// text shows it.
struct short_number {
    double value;
    std::uint64_t mantissa; // all the digits
    int whole;              // digits before the point
    int fraction;           // digits after it
    bool negative;
    bool has_point;
};

// Reads a short number at `p`: exact, as one division of two exact doubles.
// Null for anything else (no digit, more digits, "5."), which the general
// reading takes. The caller tests what follows (an exponent, say).
FACEFOLD_ALWAYS_INLINE const char* read_short(const char* p, short_number& n) {
    n.negative = *p == '-';
    p += n.negative;
    unsigned d = 0;
    // One digit and a blank, the most common number of a face ("0", "1", "-1").
    if (digit_value(*p, d) && p[1] == ' ') {
        n.value = n.negative ? -static_cast<double>(d) : static_cast<double>(d);
        n.mantissa = d;
        n.whole = 1;
        n.fraction = 0;
        n.has_point = false;
        return p + 1;
    }
    const char* const start = p;
    std::uint64_t m = 0;
    while (digit_value(*p, d)) {
        m = m * 10 + d;
        ++p;
    }
    n.whole = static_cast<int>(p - start);
    n.fraction = 0;
    n.has_point = *p == '.';
    if (n.has_point) {
        const char* const fraction = ++p;
        while (digit_value(*p, d)) {
            m = m * 10 + d;
            ++p;
        }
        n.fraction = static_cast<int>(p - fraction);
        if (n.fraction == 0) {
            return nullptr;
        }
    }
    if (static_cast<unsigned>(n.whole + n.fraction - 1) >= 15) {
        return nullptr;
    }
    // Below 10^15 here, so a signed conversion, which is one instruction.
    const double whole_value = static_cast<double>(static_cast<std::int64_t>(m));
    const double magnitude =
        n.fraction == 0 ? whole_value : whole_value / powers_of_ten[n.fraction];
    n.value = n.negative ? -magnitude : magnitude;
    n.mantissa = m;
    return p;
}

// Digits before the point without a leading zero.
FACEFOLD_ALWAYS_INLINE bool plain_whole(const short_number& n, const char* end) {
    const char* const first = end - n.fraction - n.has_point - n.whole;
    return n.whole == 1 || (n.whole > 1 && *first != '0');
}

// The texts write_face can take as they stand: bit 0 for write_nine_digits,
// bit 1 for six decimals, and above them the characters the six decimals add.
constexpr unsigned nine_text = 1;
constexpr unsigned six_text = 2;
constexpr unsigned padding_shift = 2;

FACEFOLD_ALWAYS_INLINE unsigned text_kind(const short_number& n, const char* end) {
    if (!plain_whole(n, end)) {
        return 0;
    }
    unsigned kind = 0;
    if ((n.has_point ? end[-1] != '0' : !(n.negative && n.mantissa == 0)) &&
        n.whole + n.fraction <= 9) {
        kind |= nine_text;
    }
    // A float holds an integer of up to seven digits exactly, and a value
    // below 10 within half a millionth, so six decimals of it give back the
    // digits of the text.
    if (n.has_point ? n.whole == 1 && n.fraction <= 6 : n.whole <= 7) {
        kind |= six_text | static_cast<unsigned>(n.has_point ? 6 - n.fraction : 7) << padding_shift;
    }
    return kind;
}

// `p` followed by the characters of `text`. Unless `padded` (bytes after
// the line's end can be read), tested one by one, so that no byte after the
// line's end is read.
template <bool padded, std::size_t size>
FACEFOLD_ALWAYS_INLINE const char* expect(const char* p, const char (&text)[size]) {
    if (padded) {
        return std::memcmp(p, text, size - 1) == 0 ? p + size - 1 : nullptr;
    }
    for (std::size_t i = 0; i + 1 < size; ++i) {
        if (p[i] != text[i]) {
            return nullptr;
        }
    }
    return p + size - 1;
}

// The first (up to eight) characters of `text` as load_word gives them.
template <std::size_t size> constexpr std::uint64_t text_word(const char (&text)[size]) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i + 1 < size && i < 8; ++i) {
        word |= static_cast<std::uint64_t>(static_cast<unsigned char>(text[i])) << (8 * i);
    }
    return word;
}

// The top bit of each byte of `word` at or below the blank (below 0x80);
// the lowest one is exact. Every number and name ends at such a byte.
FACEFOLD_ALWAYS_INLINE std::uint64_t at_or_below_blank(std::uint64_t word) {
    return (word - 0x2121212121212121u) & ~word & 0x8080808080808080u;
}

// The first byte at or below the blank from `p` on, found eight bytes at a
// time: text in the block, where that byte is the line's end at the latest
// and the padding after it can be read.
FACEFOLD_ALWAYS_INLINE const char* first_at_or_below_blank(const char* p) {
    for (;;) {
        const std::uint64_t low = at_or_below_blank(load_word(p));
        if (low != 0) {
            return p + (lowest_set_bit(low) >> 3);
        }
        p += 8;
    }
}

// The key of a short text in the memos: the word of its bytes up to and
// with the byte at or below the blank that ends it (`low` marks that byte),
// and the slot of that key in a table of 2^bits.
FACEFOLD_ALWAYS_INLINE std::uint64_t text_key(std::uint64_t word, std::uint64_t low) {
    return word & (low ^ (low - 1));
}
template <int bits> FACEFOLD_ALWAYS_INLINE std::size_t key_slot(std::uint64_t key) {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15u) >> (64 - bits));
}

// A coordinate of a point and the blank after it, in the form write_plain
// writes: digits without a leading zero, a fraction without a trailing
// zero, no "-0", at most 15 digits; null for any other.
FACEFOLD_ALWAYS_INLINE const char* coordinate(const char* p, double& value) {
    const bool negative = *p == '-';
    p += negative;
    const char* const start = p;
    unsigned d = 0;
    if (!digit_value(*p, d)) {
        return nullptr;
    }
    // The first digits one by one (coordinates mostly have up to four).
    std::uint64_t m = d;
    unsigned whole = 1;
    if (digit_value(p[1], d)) {
        m = m * 10 + d;
        whole = 2;
        if (digit_value(p[2], d)) {
            m = m * 10 + d;
            whole = 3;
            if (digit_value(p[3], d)) {
                m = m * 10 + d;
                whole = 4;
                while (digit_value(p[whole], d)) {
                    m = m * 10 + d;
                    ++whole;
                }
            }
        }
    }
    p += whole;
    if (whole > 15 || (*start == '0' && whole > 1)) {
        return nullptr;
    }
    double magnitude = 0;
    if (*p == '.') {
        const char* const fraction = ++p;
        while (digit_value(*p, d)) {
            m = m * 10 + d;
            ++p;
        }
        const auto decimals = static_cast<unsigned>(p - fraction);
        if (decimals == 0 || whole + decimals > 15 || p[-1] == '0') {
            return nullptr;
        }
        magnitude = static_cast<double>(static_cast<std::int64_t>(m)) / powers_of_ten[decimals];
    } else if (negative && m == 0) {
        return nullptr;
    } else {
        // Below 10^15 here, so a signed conversion, which is one instruction.
        magnitude = static_cast<double>(static_cast<std::int64_t>(m));
    }
    if (*p != ' ') {
        return nullptr;
    }
    value = negative ? -magnitude : magnitude;
    return p + 1;
}

// The same, and where the text can be read eight bytes at a time
// (`padded`), looked up in `memo` first.
template <bool padded>
FACEFOLD_ALWAYS_INLINE const char* coordinate(const char* p, double& value, coordinate_memo& memo) {
    if (!padded) {
        return coordinate(p, value);
    }
    const std::uint64_t word = load_word(p);
    const std::uint64_t low = at_or_below_blank(word);
    if (low == 0) {
        return coordinate(p, value);
    }
    const std::uint64_t text = text_key(word, low);
    coordinate_memo::entry& e = memo.entries[key_slot<coordinate_memo::slot_bits>(text)];
    if (e.text == text) {
        value = e.value;
        return p + (lowest_set_bit(low) >> 3) + 1;
    }
    const char* const q = coordinate(p, value);
    if (q != nullptr) {
        e.text = text;
        e.value = value;
    }
    return q;
}

// A number of an axis in any form, in the block, where the line's end is
// not known yet: the number runs at most to the first byte at or below the
// blank (a line end or the NUL after the data at the latest), and a number
// cut at the block's end is followed by no blank. Editors write the noise
// of their floats this way ("-2.22045e-16"). Out of line: most axis numbers
// are short.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
const char*
axis_number_in_block(const char* p, double& value) {
    const char* const end = first_at_or_below_blank(p);
    const char* q = p;
    float single = 0; // out of range beyond single precision
    if (read_terminated(q, end, value, single) != number_status::ok || *q != ' ') {
        return nullptr;
    }
    return q + 1;
}

// A number of an axis, short or of any form.
template <bool padded>
FACEFOLD_ALWAYS_INLINE const char* axis_number(const char* p, const char* end, double& value) {
    // Mostly "0", "1" or "-1".
    if (padded) {
        const std::uint64_t word = load_word(p);
        if ((word & 0xFFFF) == ('0' | ' ' << 8)) {
            value = 0;
            return p + 2;
        }
        if ((word & 0xFFFFFF) == ('-' | '1' << 8 | ' ' << 16)) {
            value = -1;
            return p + 3;
        }
    }
    const bool negative = *p == '-';
    unsigned d = 0;
    if (digit_value(p[negative], d) && p[negative + 1] == ' ') {
        value = negative ? -static_cast<double>(d) : static_cast<double>(d);
        return p + negative + 2;
    }
    short_number n;
    const char* q = read_short(p, n);
    if (q != nullptr && *q == ' ') {
        value = n.value;
        return q + 1;
    }
    if (end == nullptr) {
        return padded ? axis_number_in_block(p, value) : nullptr;
    }
    q = p;
    float single = 0; // out of range beyond single precision
    if (read_terminated(q, end, value, single) != number_status::ok || *q != ' ') {
        return nullptr;
    }
    return q + 1;
}

// The directions of the world's axes, which most texture axes are, each
// read as one word: "1 0 0 ", "0 -1 0 " and so on; null for any other text.
FACEFOLD_ALWAYS_INLINE const char* world_axis(const char* p, double* axis) {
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

// The rest of real_number: a real of more than one digit. Where the text
// can be read eight bytes at a time (`padded`), one of up to seven
// characters is looked up in `f.reals` first, by its text and the byte at
// or below the blank that ends it.
template <bool padded>
FACEFOLD_ALWAYS_INLINE const char* other_real(const char* p, const char* end, int r, double& value,
                                              face_fields& f, unsigned& six, unsigned& nine) {
    std::uint64_t text = 0;
    std::size_t slot = 0;
    unsigned length = 0;
    if (padded) {
        const std::uint64_t word = load_word(p);
        const std::uint64_t low = at_or_below_blank(word);
        if (low != 0) {
            text = text_key(word, low);
            slot = key_slot<real_memo::slot_bits>(text);
            length = lowest_set_bit(low) >> 3;
            const real_memo::entry& e = f.reals.entries[slot];
            if (e.text == text) {
                value = e.value;
                f.singles[r] = e.single;
                six |= (e.kind & six_text) != 0 ? 1U << r : 0;
                nine |= (e.kind & nine_text) != 0 ? 1U << r : 0;
                f.texts.six_padding[r] = static_cast<unsigned char>(e.kind >> padding_shift);
                f.texts.reals[r] = std::string_view(p, length);
                return p + length;
            }
        }
    }
    short_number n;
    const char* q = read_short(p, n);
    if (q != nullptr && (*q | 0x20) != 'e' && float_beside(n.value, f.singles[r])) {
        value = n.value;
        const unsigned kind = text_kind(n, q);
        six |= (kind & six_text) != 0 ? 1U << r : 0;
        nine |= (kind & nine_text) != 0 ? 1U << r : 0;
        f.texts.six_padding[r] = static_cast<unsigned char>(kind >> padding_shift);
        // Kept where the text runs to the byte its key ends with.
        if (padded && length != 0 && q == p + length) {
            f.reals.entries[slot] = {text, value, f.singles[r], kind};
        }
    } else {
        q = p;
        if (end == nullptr || read_terminated(q, end, value, f.singles[r]) != number_status::ok) {
            return nullptr;
        }
    }
    f.texts.reals[r] = std::string_view(p, static_cast<std::size_t>(q - p));
    return q;
}

// A real of the face, the `r`th of the five, with what write_face needs of
// it: its float, its text, and in `six` and `nine` whether that text can be
// written as it stands. Mostly one digit ("0", "1"), followed by a blank or
// the line's end.
template <bool padded>
FACEFOLD_ALWAYS_INLINE const char* real_number(const char* p, const char* end, int r, double& value,
                                               face_fields& f, unsigned& six, unsigned& nine) {
    const bool negative = *p == '-';
    unsigned d = 0;
    if (digit_value(p[negative], d) && static_cast<unsigned char>(p[negative + 1]) <= ' ') {
        value = negative ? -static_cast<double>(d) : static_cast<double>(d);
        f.singles[r] = static_cast<float>(value);
        six |= 1U << r;
        nine |= negative && d == 0 ? 0 : 1U << r; // "-0" is written "0"
        f.texts.six_padding[r] = 7;
        f.texts.reals[r] = std::string_view(p, negative + 1U);
        return p + negative + 1;
    }
    return other_real<padded>(p, end, r, value, f, six, nine);
}

// Reads the usual face line into the fields as the general reading would:
// the layout of the editors, one blank between items, and the points in the
// form write_plain writes them; null for anything else, and the general
// reading runs instead. `p` is at the first "("; `end` is the line's end,
// or null where it is not known yet, and then the reals and axis numbers
// must be short as well. `padded`: 16 bytes after the line's end can be
// read, so fixed texts are compared and names scanned a word at a time.
// Returns where the V scale ends.
template <bool padded> const char* read_usual_face(const char* p, const char* end, face_fields& f) {
    const char* const first = p;
    if ((p = expect<padded>(p, "( ")) == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < 9; i += 3) {
        if ((p = coordinate<padded>(p, f.points[i], f.coordinates)) == nullptr ||
            (p = coordinate<padded>(p, f.points[i + 1], f.coordinates)) == nullptr ||
            (p = coordinate<padded>(p, f.points[i + 2], f.coordinates)) == nullptr ||
            (p = i == 6 ? expect<padded>(p, ") ") : expect<padded>(p, ") ( ")) == nullptr) {
            return nullptr;
        }
    }
    f.texts.points_tidy = true;
    f.texts.points = std::string_view(first, static_cast<std::size_t>(p - first));
    const char* const name = p;
    if (padded) {
        p = first_at_or_below_blank(p); // where every name end lies
    }
    while (!name_ends.end[static_cast<unsigned char>(*p)]) {
        ++p;
    }
    if (p == name || (p = expect<padded>(p, " [ ")) == nullptr) {
        return nullptr;
    }
    f.texture_name = std::string_view(name, static_cast<std::size_t>(p - 3 - name));
    axis_alignment& a = f.axes;
    double* const reals[5] = {&a.u_offset, &a.v_offset, &f.rotation, &a.u_scale, &a.v_scale};
    unsigned six = 0;
    unsigned nine = 0;
    for (int i = 0; i < 2; ++i) {
        double* const axis = i == 0 ? a.u_axis : a.v_axis;
        if (i == 1 && (p = expect<padded>(p, "[ ")) == nullptr) {
            return nullptr;
        }
        const char* const along_world = padded ? world_axis(p, axis) : nullptr;
        if (along_world != nullptr) {
            p = along_world;
        } else if ((p = axis_number<padded>(p, end, axis[0])) == nullptr ||
                   (p = axis_number<padded>(p, end, axis[1])) == nullptr ||
                   (p = axis_number<padded>(p, end, axis[2])) == nullptr) {
            return nullptr;
        }
        if ((p = real_number<padded>(p, end, i, *reals[i], f, six, nine)) == nullptr ||
            (p = expect<padded>(p, " ] ")) == nullptr) {
            return nullptr;
        }
    }
    // Mostly no rotation and scales of 1: "0 1 1" and the line's end or a blank.
    if (padded && (load_word(p) & 0xFFFFFFFFFFu) == text_word("0 1 1") &&
        static_cast<unsigned char>(p[5]) <= ' ') {
        f.rotation = 0;
        a.u_scale = 1;
        a.v_scale = 1;
        f.singles[2] = 0;
        f.singles[3] = 1;
        f.singles[4] = 1;
        for (int r = 2; r < 5; ++r) {
            f.texts.six_padding[r] = 7;
            f.texts.reals[r] = std::string_view(p + 2 * (r - 2), 1);
        }
        f.texts.six_decimals = six | 0x1C;
        f.texts.nine_digits = nine | 0x1C;
        return p + 5;
    }
    if ((p = real_number<padded>(p, end, 2, *reals[2], f, six, nine)) == nullptr ||
        (p = expect<padded>(p, " ")) == nullptr ||
        (p = real_number<padded>(p, end, 3, *reals[3], f, six, nine)) == nullptr ||
        (p = expect<padded>(p, " ")) == nullptr ||
        (p = real_number<padded>(p, end, 4, *reals[4], f, six, nine)) == nullptr) {
        return nullptr;
    }
    f.texts.six_decimals = six;
    f.texts.nine_digits = nine;
    return p;
}

// The longest text of a number and the blank after it.
constexpr std::size_t number_room = number_text_capacity + 1;

// Writes what `write` writes (at most `bound` bytes) straight into the
// output block, or through a buffer of its own when the block is too small.
template <std::size_t bound, typename Writer> void put_written(output_buffer& out, Writer write) {
    if (char* p = room(out, bound)) {
        commit(out, write(p));
        return;
    }
    char text[bound];
    put(out, text, static_cast<std::size_t>(write(text) - text));
}

// Text that is mostly a few bytes long (a number, an indentation, a name),
// copied without a call and without reading outside `text`; or, `padded`,
// where 15 bytes more can be read after the text and written after the
// copy, in blocks of 16.
template <bool padded = false>
FACEFOLD_ALWAYS_INLINE char* copy_text(char* p, std::string_view text) {
    const char* const t = text.data();
    const std::size_t n = text.size();
    if (padded) {
        for (std::size_t i = 0; i < n; i += 16) {
            std::memcpy(p + i, t + i, 16);
        }
        return p + n;
    }
    if (n > 16) {
        std::memcpy(p, t, n);
    } else if (n >= 8) {
        std::memcpy(p, t, 8);
        std::memcpy(p + n - 8, t + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(p, t, 4);
        std::memcpy(p + n - 4, t + n - 4, 4);
    } else if (n != 0) {
        p[0] = t[0];
        p[n / 2] = t[n / 2];
        p[n - 1] = t[n - 1];
    }
    return p + n;
}

template <bool padded> char* write_points(char* p, const face_fields& f) {
    if (f.texts.points_tidy) {
        return copy_text<padded>(p, f.texts.points);
    }
    for (int i = 0; i < 9; i += 3) {
        *p++ = '(';
        *p++ = ' ';
        for (int j = i; j < i + 3; ++j) {
            const decimal_digits& d = f.point_digits[j];
            if (d.exponent == 0 && d.shortest) {
                // An integer as written, and exact in a double.
                *p = '-';
                p += d.negative && d.mantissa != 0;
                p = write_unsigned(p, d.mantissa);
            } else {
                p = write_plain(p, f.points[j], d);
            }
            *p++ = ' ';
        }
        *p++ = ')';
        *p++ = ' ';
    }
    return p;
}

// printf("%f") of a number whose text has the digits already: the text and
// `padding` more characters, ".000000" after an integer, zeros after a fraction.
template <bool padded>
FACEFOLD_ALWAYS_INLINE char* write_six_from_text(char* p, std::string_view text, unsigned padding) {
    static constexpr char paddings[] = ".000000000000000"; // room for 8 bytes from any start
    if (padded) {
        std::memcpy(p, text.data(), 16); // such a text has at most nine bytes
        p += text.size();
    } else {
        p = copy_text(p, text);
    }
    std::memcpy(p, paddings + 7 - padding, 8);
    return p + padding;
}

// The five reals of the plain form, each with a blank before it, where all
// five are written from their texts: no loop, no test.
template <bool padded> FACEFOLD_ALWAYS_INLINE char* write_six_texts(char* p, const face_texts& t) {
    *p = ' ';
    p = write_six_from_text<padded>(p + 1, t.reals[0], t.six_padding[0]);
    *p = ' ';
    p = write_six_from_text<padded>(p + 1, t.reals[1], t.six_padding[1]);
    *p = ' ';
    p = write_six_from_text<padded>(p + 1, t.reals[2], t.six_padding[2]);
    *p = ' ';
    p = write_six_from_text<padded>(p + 1, t.reals[3], t.six_padding[3]);
    *p = ' ';
    p = write_six_from_text<padded>(p + 1, t.reals[4], t.six_padding[4]);
    *p = ' ';
    return p + 1;
}

// The value a compiler reads back from the six decimals written for it.
double six_decimals_value(float value) {
    return std::nearbyint(static_cast<double>(value) * 1e6) / 1e6;
}

standard_alignment own_alignment(const face_fields& f) {
    standard_alignment a;
    a.u_offset = f.axes.u_offset;
    a.v_offset = f.axes.v_offset;
    a.rotation = f.rotation;
    a.u_scale = f.axes.u_scale;
    a.v_scale = f.axes.v_scale;
    return a;
}

standard_alignment plain_alignment(const face_fields& f) {
    standard_alignment a = own_alignment(f);
    if (f.texts.six_decimals == 0x1F) {
        return a;
    }
    double* const values[5] = {&a.u_offset, &a.v_offset, &a.rotation, &a.u_scale, &a.v_scale};
    for (int r = 0; r < 5; ++r) {
        // Six decimals written from the text read back as the number itself.
        if ((f.texts.six_decimals & 1U << r) == 0) {
            *values[r] = six_decimals_value(f.singles[r]);
        }
    }
    return a;
}

} // namespace

std::size_t indentation_length(std::string_view line) {
    std::size_t n = 0;
    while (n < line.size() && (line[n] == ' ' || line[n] == '\t')) {
        ++n;
    }
    return n;
}

bool is_face_line(std::string_view line) {
    const std::size_t indent = indentation_length(line);
    return indent < line.size() && line[indent] == '(';
}

namespace {

// What follows the V scale at `c.p`, up to the line's end.
face_outcome read_face_end(face_cursor& c, face_fields& f) {
    f.has_surface_flags = c.p != c.end && c.surface_flags(f.surface_flags);
    c.skip_white();
    return c.p == c.end ? face_outcome::translated : face_outcome::translated_text_dropped;
}

// Compares the look, fits where needed, and writes the face that was read.
// `padded`: the texts lie where 15 bytes more can be read after each.
template <bool padded>
FACEFOLD_ALWAYS_INLINE face_result write_face(std::string_view indentation, face_fields& f,
                                              face_outcome outcome, output_buffer& out,
                                              const face_options& options) {
    face_result result;
    result.outcome = outcome;
    const standard_alignment plain = plain_alignment(f);
    const alignment_check check =
        is_usual_face(f.points, f.axes, plain)
            ? alignment_check()
            : check_alignment(f.points, f.axes, plain, f.rotation, f.memo);
    const bool own_numbers = check.look != face_look::different || !options.keep_alignment;
    standard_alignment written = own_alignment(f);
    if (check.look == face_look::different) {
        const alignment_fit& fit = check.fit;
        if (options.keep_alignment) {
            written = fit.alignment;
            result.alignment = fit.exact ? alignment_note::same : alignment_note::differs;
        } else {
            result.alignment =
                fit.exact ? alignment_note::differs_fixable : alignment_note::differs;
        }
    }

    const face_texts& texts = f.texts;
    auto write_reals = [&](char* p) {
        *p++ = ' ';
        if (options.keep_alignment) {
            const double values[5] = {written.u_offset, written.v_offset, written.rotation,
                                      written.u_scale, written.v_scale};
            if (own_numbers && texts.nine_digits == 0x1F && padded) {
                // Five texts of at most eleven bytes each.
                for (const std::string_view text : texts.reals) {
                    std::memcpy(p, text.data(), 16);
                    p += text.size();
                    *p++ = ' ';
                }
                return p;
            }
            for (int r = 0; r < 5; ++r) {
                if (own_numbers && (texts.nine_digits & 1U << r) != 0) {
                    p = copy_text<padded>(p, texts.reals[r]);
                } else {
                    p = write_nine_digits(p, values[r]);
                }
                *p++ = ' ';
            }
        } else if (texts.six_decimals == 0x1F) {
            return write_six_texts<padded>(p - 1, texts);
        } else {
            for (int r = 0; r < 5; ++r) {
                if ((texts.six_decimals & 1U << r) != 0) {
                    p = write_six_from_text<padded>(p, texts.reals[r], texts.six_padding[r]);
                } else {
                    p = write_six_decimals(p, f.singles[r]);
                }
                *p++ = ' ';
            }
        }
        return p;
    };
    constexpr std::size_t points_room = 9 * number_room + 12;
    constexpr std::size_t reals_room = 5 * number_room + 1;
    // The whole face at once where the block has room for it; a long name
    // goes by itself.
    if (char* p =
            room(out, indentation.size() + points_room + f.texture_name.size() + reals_room)) {
        p = copy_text<padded>(p, indentation);
        p = write_points<padded>(p, f);
        p = copy_text<padded>(p, f.texture_name);
        commit(out, write_reals(p));
    } else {
        put(out, indentation);
        put_written<points_room>(out, [&f](char* p) { return write_points<false>(p, f); });
        put(out, f.texture_name);
        put_written<reals_room>(out, write_reals);
    }
    if (f.has_surface_flags) {
        for (const std::string_view flag : f.surface_flags) {
            put(out, flag);
            put(out, " ", 1);
        }
    }
    return result;
}

// The bytes that end a line where it stands.
bool ends_line(char c) {
    return c == '\n' || c == '\r' || c == '\0';
}

} // namespace

face_result translate_face(std::string_view line, face_fields& fields, output_buffer& out,
                           const face_options& options) {
    if (!is_face_line(line)) {
        return {};
    }
    const std::size_t indent = indentation_length(line);
    // The opening "(" stands right after the indentation; every later item
    // may have white space before it. The line is read where it stands: the
    // byte after it ends it, and the name and flags point into it.
    face_cursor c{line.data() + indent, line.data() + line.size()};
    // A partial match leaves some fields changed, but nothing is written from them.
    face_fields& f = fields;
    const char* const usual = read_usual_face<false>(c.p, c.end, f);
    if (usual != nullptr) {
        c.p = usual;
    } else {
        f.texts = face_texts();
    }
    const bool matched =
        usual != nullptr ||
        (c.point(f.points, f.point_digits) && c.point(f.points + 3, f.point_digits + 3) &&
         c.point(f.points + 6, f.point_digits + 6) && c.word(f.texture_name) &&
         c.axis(f.axes.u_axis, f.axes.u_offset, f.singles[0]) &&
         c.axis(f.axes.v_axis, f.axes.v_offset, f.singles[1]) &&
         c.number(f.rotation, f.singles[2]) && c.number(f.axes.u_scale, f.singles[3]) &&
         c.number(f.axes.v_scale, f.singles[4]));
    if (!matched) {
        return {};
    }
    const face_outcome outcome = read_face_end(c, f);
    return write_face<false>(line.substr(0, indent), f, outcome, out, options);
}

const char* translate_usual_face(const char* line, face_fields& fields, output_buffer& out,
                                 const face_options& options, face_result& result) {
    const char* p = line;
    while (*p == ' ' || *p == '\t') {
        ++p;
    }
    if (*p != '(') {
        return nullptr;
    }
    if (fields.coordinates.entries.empty()) {
        fields.coordinates.entries.resize(coordinate_memo::slots);
        fields.reals.entries.resize(real_memo::slots);
    }
    const char* const v_scale_end = read_usual_face<true>(p, nullptr, fields);
    if (v_scale_end == nullptr) {
        return nullptr;
    }
    const char* end = v_scale_end;
    while (!ends_line(*end)) {
        ++end;
    }
    if (*end == '\0') {
        return nullptr; // a NUL, or the line goes on in the next block
    }
    face_outcome outcome = face_outcome::translated;
    // Some editors end every face with a blank.
    if (v_scale_end != end && !(end == v_scale_end + 1 && *v_scale_end == ' ')) {
        face_cursor c{v_scale_end, end};
        outcome = read_face_end(c, fields);
    } else {
        fields.has_surface_flags = false;
    }
    result = write_face<true>(std::string_view(line, static_cast<std::size_t>(p - line)), fields,
                              outcome, out, options);
    return end;
}

} // namespace facefold
