#include "convert/face_line.hpp"

#include "convert/number_text.hpp"

#include <cmath>
#include <cstdint>

namespace facefold {
namespace {

// Blank, tab, line feed, vertical tab, form feed, carriage return.
struct white_table {
    bool white[256] = {};
    constexpr white_table() {
        for (const char c : {' ', '\t', '\n', '\v', '\f', '\r'}) {
            white[static_cast<unsigned char>(c)] = true;
        }
    }
};
constexpr white_table white_characters;

bool is_white(char c) {
    return white_characters.white[static_cast<unsigned char>(c)];
}

// The text ends with a NUL, which is no white space: the loop stops there.
FACEFOLD_ALWAYS_INLINE const char* skip_white(const char* p) {
    while (is_white(*p)) {
        ++p;
    }
    return p;
}

// A cursor over the line; every item skips the white space before it, so a
// blank between items matches any run of white space, the empty run too.
// The text ends with a NUL at `end`, which no item takes for its own, so
// the loops stop there without testing for the end.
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
    bool axis(double* xyz, double& offset, float& single) {
        return literal('[') && number(xyz[0]) && number(xyz[1]) && number(xyz[2]) &&
               number(offset, single) && literal(']');
    }
    // Exactly three numbers, each after white space, and nothing else.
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
        if (q != end) {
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

// The usual number of a face, [-]digits[.digits] with at most 15 digits, in
// text that ends with a NUL: exact, as one division of two exact doubles.
// Null for anything else (an exponent, a plus sign, more digits), which the
// general reading then takes.
FACEFOLD_ALWAYS_INLINE const char* short_number(const char* p, double& value,
                                                decimal_digits& digits) {
    p = skip_white(p);
    const bool negative = *p == '-';
    p += negative;
    const char* const start = p;
    std::uint64_t m = 0;
    unsigned d = 0;
    while (digit_value(*p, d)) {
        m = m * 10 + d;
        ++p;
    }
    long count = p - start;
    int fraction = 0;
    if (*p == '.') {
        const char* q = p + 1;
        while (digit_value(*q, d)) {
            m = m * 10 + d;
            ++q;
        }
        fraction = static_cast<int>(q - (p + 1));
        count += fraction;
        p = q;
    }
    // 1 to 15 digits, and no exponent after them ('e' and 'E' differ in one bit).
    if (static_cast<unsigned long>(count - 1) >= 15 || (*p | 0x20) == 'e') {
        return nullptr;
    }
    const double magnitude =
        fraction == 0 ? static_cast<double>(m) : static_cast<double>(m) / powers_of_ten[fraction];
    value = negative ? -magnitude : magnitude;
    digits.mantissa = m;
    digits.exponent = -fraction;
    digits.negative = negative;
    digits.shortest = true;
    return p;
}

FACEFOLD_ALWAYS_INLINE const char* literal(const char* p, char c) {
    p = skip_white(p);
    return *p == c ? p + 1 : nullptr;
}

// Reads the usual face line, every number short, into the fields as the
// general reading would; null for anything else, and the general reading
// runs instead. Returns where the V scale ends.
const char* read_usual_face(const char* p, const char* end, face_fields& f) {
    decimal_digits ignored;
    for (int i = 0; i < 9; i += 3) {
        if ((p = literal(p, '(')) == nullptr ||
            (p = short_number(p, f.points[i], f.point_digits[i])) == nullptr ||
            (p = short_number(p, f.points[i + 1], f.point_digits[i + 1])) == nullptr ||
            (p = short_number(p, f.points[i + 2], f.point_digits[i + 2])) == nullptr ||
            (p = literal(p, ')')) == nullptr) {
            return nullptr;
        }
    }
    p = skip_white(p);
    const char* const name = p;
    while (p != end && !is_white(*p)) {
        ++p;
    }
    if (p == name) {
        return nullptr;
    }
    f.texture_name = std::string_view(name, static_cast<std::size_t>(p - name));
    axis_alignment& a = f.axes;
    double* const axes[2] = {a.u_axis, a.v_axis};
    double* const offsets[2] = {&a.u_offset, &a.v_offset};
    for (int i = 0; i < 2; ++i) {
        if ((p = literal(p, '[')) == nullptr ||
            (p = short_number(p, axes[i][0], ignored)) == nullptr ||
            (p = short_number(p, axes[i][1], ignored)) == nullptr ||
            (p = short_number(p, axes[i][2], ignored)) == nullptr ||
            (p = short_number(p, *offsets[i], ignored)) == nullptr ||
            (p = literal(p, ']')) == nullptr) {
            return nullptr;
        }
    }
    if ((p = short_number(p, f.rotation, ignored)) == nullptr ||
        (p = short_number(p, a.u_scale, ignored)) == nullptr ||
        (p = short_number(p, a.v_scale, ignored)) == nullptr) {
        return nullptr;
    }
    const double reals[5] = {a.u_offset, a.v_offset, f.rotation, a.u_scale, a.v_scale};
    for (int r = 0; r < 5; ++r) {
        if (!float_beside(reals[r], f.singles[r])) {
            return nullptr;
        }
    }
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

char* write_points(char* p, const face_fields& f) {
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

// The value a compiler reads back from the six decimals written for it.
double six_decimals_value(float value) {
    return std::nearbyint(static_cast<double>(value) * 1e6) / 1e6;
}

standard_alignment plain_alignment(const face_fields& f) {
    standard_alignment a;
    a.u_offset = six_decimals_value(f.singles[0]);
    a.v_offset = six_decimals_value(f.singles[1]);
    a.rotation = six_decimals_value(f.singles[2]);
    a.u_scale = six_decimals_value(f.singles[3]);
    a.v_scale = six_decimals_value(f.singles[4]);
    return a;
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

face_result translate_face(std::string_view line, face_fields& fields, output_buffer& out,
                           const face_options& options) {
    face_result result;
    if (!is_face_line(line)) {
        return result;
    }
    const std::size_t indent = indentation_length(line);
    // A copy that ends with a NUL; the texture name and flags point into it.
    std::string& text = fields.text;
    text.assign(line.data(), line.size());
    // The opening "(" stands right after the indentation; every later item
    // may have white space before it.
    face_cursor c{text.c_str() + indent, text.c_str() + text.size()};
    // A partial match leaves some fields changed, but nothing is written from them.
    face_fields& f = fields;
    const char* const usual = read_usual_face(c.p, c.end, f);
    if (usual != nullptr) {
        c.p = usual;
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
        return result;
    }
    f.has_surface_flags = c.surface_flags(f.surface_flags);
    c.skip_white();
    result.outcome =
        c.p == c.end ? face_outcome::translated : face_outcome::translated_text_dropped;

    const standard_alignment plain = plain_alignment(f);
    const face_look look = compare_look(f.points, f.axes, plain);
    standard_alignment written = own_alignment(f);
    if (look == face_look::different) {
        const alignment_fit fit = fit_alignment(f.points, f.axes, f.rotation);
        if (options.keep_alignment) {
            written = fit.alignment;
            result.alignment = fit.exact ? alignment_note::same : alignment_note::differs;
        } else {
            result.alignment =
                fit.exact ? alignment_note::differs_fixable : alignment_note::differs;
        }
    }

    put(out, line.data(), indent);
    put_written<9 * number_room + 12>(out, [&f](char* p) { return write_points(p, f); });
    put(out, f.texture_name);
    if (options.keep_alignment) {
        put_written<5 * number_room + 1>(out, [&written](char* p) {
            *p++ = ' ';
            for (const double value : {written.u_offset, written.v_offset, written.rotation,
                                       written.u_scale, written.v_scale}) {
                p = write_nine_digits(p, value);
                *p++ = ' ';
            }
            return p;
        });
    } else {
        put_written<5 * number_room + 1>(out, [&f](char* p) {
            *p++ = ' ';
            for (const float value : f.singles) {
                p = write_six_decimals(p, value);
                *p++ = ' ';
            }
            return p;
        });
    }
    if (f.has_surface_flags) {
        for (const std::string_view flag : f.surface_flags) {
            put(out, flag);
            put(out, " ", 1);
        }
    }
    return result;
}

} // namespace facefold
