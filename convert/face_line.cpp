#include "convert/face_line.hpp"

#include "convert/face_text.hpp"
#include "convert/fast_paths.hpp"
#include "convert/number_text.hpp"

#include <cassert>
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

// The line is followed by a byte that ends it, which is no white space: the
// loop stops there.
FACEFOLD_ALWAYS_INLINE const char* skip_white(const char* p) {
    while (is_white(*p)) {
        ++p;
    }
    return p;
}

// What may follow a face's last number: braces of the map's structure (a
// brush's closing brace written behind its last face), each a word of its
// own after white space, then the line's end or a comment, after white
// space or none.
struct face_tail {
    const char* braces_begin = nullptr; // null for no braces
    const char* braces_end = nullptr;   // where the tail goes on past the braces
    bool whole = false;                 // the tail is of that shape

    face_tail(const char* p, const char* end) {
        braces_end = p;
        for (;;) {
            const char* const brace = facefold::skip_white(braces_end);
            if (brace == braces_end || (*brace != '{' && *brace != '}') || brace == end ||
                (brace + 1 != end && !is_white(brace[1]))) {
                break;
            }
            braces_begin = braces_begin == nullptr ? brace : braces_begin;
            braces_end = brace + 1;
        }
        const char* const rest = facefold::skip_white(braces_end);
        whole = rest == end || (end - rest >= 2 && rest[0] == '/' && rest[1] == '/');
    }
};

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
    bool number(double& value, float& single) {
        skip_white();
        return read_terminated(p, value, single) == number_status::ok;
    }
    bool number(double& value, number_parts& parts) {
        skip_white();
        return read_terminated(p, value, parts) == number_status::ok;
    }
    bool point(double* xyz, number_parts* parts) {
        return literal('(') && number(xyz[0], parts[0]) && number(xyz[1], parts[1]) &&
               number(xyz[2], parts[2]) && literal(')');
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
    // Exactly three numbers, each after white space, then what may end a
    // face, which is left to the caller: an origin brush stays one even
    // when its editor noted why.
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
        if (!face_tail(q, end).whole) {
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

// printf("%f") of a number whose text has the digits already: the text and
// `padding` more characters, ".000000" after an integer, zeros after a fraction.
template <text_room place>
FACEFOLD_ALWAYS_INLINE char* write_six_from_text(char* p, std::string_view text, unsigned padding) {
    static constexpr char paddings[] = ".000000000000000"; // room for 8 bytes from any start
    if (place == text_room::padded) {
        std::memcpy(p, text.data(), 16); // such a text has at most nine bytes
        p += text.size();
    } else {
        p = copy_text<place>(p, text);
    }
    std::memcpy(p, paddings + 7 - padding, 8);
    return p + padding;
}

// The five reals of the plain form, each with a blank before it, where all
// five are written from their texts: no loop, no test.
template <text_room place>
FACEFOLD_ALWAYS_INLINE char* write_six_texts(char* p, const face_texts& t) {
    *p = ' ';
    p = write_six_from_text<place>(p + 1, t.reals[0], t.six_padding[0]);
    *p = ' ';
    p = write_six_from_text<place>(p + 1, t.reals[1], t.six_padding[1]);
    *p = ' ';
    p = write_six_from_text<place>(p + 1, t.reals[2], t.six_padding[2]);
    *p = ' ';
    p = write_six_from_text<place>(p + 1, t.reals[3], t.six_padding[3]);
    *p = ' ';
    p = write_six_from_text<place>(p + 1, t.reals[4], t.six_padding[4]);
    *p = ' ';
    return p + 1;
}

// The value a compiler reads back from the six decimals written for it.
double six_decimals_value(float value) {
    return std::nearbyint(static_cast<double>(value) * 1e6) / 1e6;
}

// The numbers as the plain conversion writes them, read back.
standard_alignment plain_alignment(const face_fields& f) {
    standard_alignment a = own_alignment(f);
    if (f.texts.six_decimals == all_five_reals) {
        return a; // written from texts that read back as the numbers themselves
    }
    double* const values[5] = {&a.u_offset, &a.v_offset, &a.rotation, &a.u_scale, &a.v_scale};
    for (int r = 0; r < 5; ++r) {
        if ((f.texts.six_decimals & real_bit(r)) == 0) {
            *values[r] = six_decimals_value(f.singles[r]);
        }
    }
    return a;
}

// The note on a face whose look is not kept, by the reason why, without
// --keep-alignment and with it: the plain conversion counts a fit that
// depends on the compiler as none that the option keeps.
constexpr alignment_note note_for(not_kept why, bool keep_alignment) {
    switch (why) {
    case not_kept::sheared:
        return alignment_note::differs;
    case not_kept::axis_along_normal:
        return alignment_note::axis_along_normal;
    case not_kept::fit_depends_on_compiler:
        return keep_alignment ? alignment_note::depends_on_compiler : alignment_note::differs;
    case not_kept::plain_depends_on_compiler:
        return alignment_note::depends_on_compiler;
    }
    return alignment_note::differs;
}

// What a face is written with, chosen before anything is written.
struct face_plan {
    face_result result;
    bool own_numbers = true;    // the face's own five numbers (their texts may serve)
    standard_alignment written; // the numbers written with --keep-alignment
};

// Compares the look of the plain conversion with the source's and, where it
// differs and the option asks for it, takes the fit instead.
FACEFOLD_ALWAYS_INLINE face_plan plan_face(face_fields& f, face_outcome outcome,
                                           const face_options& options) {
    face_plan plan;
    plan.result.outcome = outcome;
    const standard_alignment plain = plain_alignment(f);
    const bool own_numbers = writes_own_numbers(f.axes, plain);
    const plane_cross cross = cross_of(f.points);
    const alignment_check check = fast_paths && is_usual_face(cross, f.axes, own_numbers)
                                      ? alignment_check()
                                      : check_alignment(f.points, cross, own_numbers, f.axes, plain,
                                                        f.rotation, f.memo, options.keep_alignment);
    plan.written = own_alignment(f);
    if (check.look == face_look::different) {
        const alignment_fit& fit = check.fit;
        if (options.keep_alignment) {
            plan.own_numbers = false;
            plan.written = fit.alignment;
            plan.result.alignment = fit.exact ? alignment_note::same : note_for(check.why, true);
        } else {
            plan.result.alignment =
                fit.exact ? alignment_note::differs_fixable : note_for(check.why, false);
        }
    }
    return plan;
}

// What `write` writes of `value`, by way of the texts written before.
template <typename Writer>
FACEFOLD_ALWAYS_INLINE char*
write_remembered(char* p, double value, text_memo<written_text, value_key>& memo, Writer write) {
    if (!fast_paths) {
        return write(p);
    }
    const value_key key(value);
    if (const written_text* known = memo.find(key)) {
        std::memcpy(p, known->text, 16);
        return p + known->length;
    }
    char* const end = write(p);
    const auto length = static_cast<std::size_t>(end - p);
    if (length <= 16) {
        written_text text;
        text.length = static_cast<unsigned char>(length);
        std::memcpy(text.text, p, 16);
        memo.keep(key, text);
    }
    return end;
}

FACEFOLD_ALWAYS_INLINE char*
write_remembered_nine_digits(char* p, double value, text_memo<written_text, value_key>& memo) {
    return write_remembered(p, value, memo,
                            [value](char* q) { return write_nine_digits(q, value); });
}

// The five numbers with --keep-alignment: at most nine significant digits,
// from their own texts where those are what the writer would write.
template <text_room place>
FACEFOLD_ALWAYS_INLINE char* write_nine_digit_reals(char* p, const face_fields& f,
                                                    const face_plan& plan,
                                                    text_memo<written_text, value_key>& memo) {
    const face_texts& texts = f.texts;
    if (place == text_room::padded && plan.own_numbers && texts.nine_digits == all_five_reals) {
        for (const std::string_view text : texts.reals) { // each at most eleven bytes
            std::memcpy(p, text.data(), 16);
            p += text.size();
            *p++ = ' ';
        }
        return p;
    }
    const standard_alignment& w = plan.written;
    const double values[5] = {w.u_offset, w.v_offset, w.rotation, w.u_scale, w.v_scale};
    const standard_alignment own = own_alignment(f);
    const double own_values[5] = {own.u_offset, own.v_offset, own.rotation, own.u_scale,
                                  own.v_scale};
    for (int r = 0; r < 5; ++r) {
        // A fitted number equal to the face's own (a mirror keeps the
        // shifts) is written as its text is, where that text is what
        // writing the number gives ("-0" and "0" write alike).
        if ((texts.nine_digits & real_bit(r)) != 0 &&
            (plan.own_numbers || values[r] == own_values[r])) {
            p = copy_text<place>(p, texts.reals[r]);
        } else {
            p = write_remembered_nine_digits(p, values[r], memo);
        }
        *p++ = ' ';
    }
    return p;
}

// The five numbers of the plain conversion: six decimals of their floats.
template <text_room place>
FACEFOLD_ALWAYS_INLINE char* write_six_decimal_reals(char* p, const face_fields& f,
                                                     text_memo<written_text, value_key>& memo) {
    const face_texts& texts = f.texts;
    if (texts.six_decimals == all_five_reals) {
        return write_six_texts<place>(p - 1, texts);
    }
    for (int r = 0; r < 5; ++r) {
        if ((texts.six_decimals & real_bit(r)) != 0) {
            p = write_six_from_text<place>(p, texts.reals[r], texts.six_padding[r]);
        } else {
            const float single = f.singles[r];
            p = write_remembered(p, single, memo,
                                 [single](char* q) { return write_six_decimals(q, single); });
        }
        *p++ = ' ';
    }
    return p;
}

// Writes the face as planned.
template <text_room place>
FACEFOLD_ALWAYS_INLINE void put_face(std::string_view indentation, face_fields& f,
                                     const face_plan& plan, output_buffer& out,
                                     const face_options& options) {
    const auto write_reals = [&](char* p) {
        *p++ = ' ';
        return options.keep_alignment
                   ? write_nine_digit_reals<place>(p, f, plan, f.written_numbers)
                   : write_six_decimal_reals<place>(p, f, f.written_six_decimals);
    };
    constexpr std::size_t points_room = 9 * number_room + 12;
    constexpr std::size_t reals_room = 5 * number_room + 1;
    // The whole face at once where the block has room for it; a long name
    // goes by itself.
    // Surface flags go in the same room: each is a number of the line.
    const std::size_t flags_size = surface_flags_size(f);
    const std::size_t size = indentation.size() + points_room + f.texture_name.size() + reals_room +
                             flags_size + over_write;
    if (char* const start = room(out, size)) {
        char* p = copy_text<place>(start, indentation);
        p = write_points<place>(p, f);
        p = copy_text<place>(p, f.texture_name);
        p = write_reals(p);
        if (f.has_surface_flags) {
            for (const std::string_view flag : f.surface_flags) {
                p = copy_text<place>(p, flag);
                *p++ = ' ';
            }
        }
        assert(p + over_write <= start + size);
        commit(out, p);
        return;
    }
    put(out, indentation);
    put_written<points_room>(out, [&f](char* p) { return write_points<text_room::exact>(p, f); });
    put(out, f.texture_name);
    put_written<reals_room>(out, write_reals);
    if (f.has_surface_flags) {
        for (const std::string_view flag : f.surface_flags) {
            put(out, flag);
            put(out, " ", 1);
        }
    }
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

face_outcome read_face_end(const char* p, const char* end, face_fields& fields) {
    face_cursor c{p, end};
    fields.has_surface_flags = c.p != c.end && c.surface_flags(fields.surface_flags);
    const face_tail tail(c.p, c.end);
    fields.braces = std::string_view();
    if (tail.whole && tail.braces_begin != nullptr) {
        fields.braces = std::string_view(
            tail.braces_begin, static_cast<std::size_t>(tail.braces_end - tail.braces_begin));
        c.p = tail.braces_end; // a comment after them is dropped
    }
    c.skip_white();
    return c.p == c.end ? face_outcome::translated : face_outcome::translated_text_dropped;
}

template <text_room place>
#if defined(__GNUC__)
__attribute__((flatten))
#endif
face_result
write_face(std::string_view indentation, face_fields& fields, face_outcome outcome,
           output_buffer& out, const face_options& options) {
    const face_plan plan = plan_face(fields, outcome, options);
    put_face<place>(indentation, fields, plan, out, options);
    return plan.result;
}
template face_result write_face<text_room::exact>(std::string_view, face_fields&, face_outcome,
                                                  output_buffer&, const face_options&);
template face_result write_face<text_room::padded>(std::string_view, face_fields&, face_outcome,
                                                   output_buffer&, const face_options&);

face_outcome read_valve_face(std::string_view line, face_fields& fields) {
    if (!is_face_line(line)) {
        return face_outcome::not_source_form;
    }
    const std::size_t indent = indentation_length(line);
    // The opening "(" stands right after the indentation; every later item
    // may have white space before it. The line is read where it stands: the
    // byte after it ends it, and the name and flags point into it. A
    // partial match leaves some fields changed, which nothing reads.
    face_cursor c{line.data() + indent, line.data() + line.size()};
    face_fields& f = fields;
    f.texts = face_texts();
    const bool matched =
        c.point(f.points, f.point_parts) && c.point(f.points + 3, f.point_parts + 3) &&
        c.point(f.points + 6, f.point_parts + 6) && c.word(f.texture_name) &&
        c.axis(f.axes.u_axis, f.axes.u_offset, f.singles[0]) &&
        c.axis(f.axes.v_axis, f.axes.v_offset, f.singles[1]) &&
        c.number(f.rotation, f.singles[2]) && c.number(f.axes.u_scale, f.singles[3]) &&
        c.number(f.axes.v_scale, f.singles[4]);
    return matched ? read_face_end(c.p, c.end, f) : face_outcome::not_source_form;
}

face_outcome read_standard_face(std::string_view line, face_fields& fields) {
    if (!is_face_line(line)) {
        return face_outcome::not_source_form;
    }
    const std::size_t indent = indentation_length(line);
    face_cursor c{line.data() + indent, line.data() + line.size()};
    face_fields& f = fields;
    f.texts = face_texts();
    number_parts* const real = f.real_parts;
    const bool matched = c.point(f.points, f.point_parts) &&
                         c.point(f.points + 3, f.point_parts + 3) &&
                         c.point(f.points + 6, f.point_parts + 6) && c.word(f.texture_name) &&
                         c.number(f.axes.u_offset, real[0]) && c.number(f.axes.v_offset, real[1]) &&
                         c.number(f.rotation, real[2]) && c.number(f.axes.u_scale, real[3]) &&
                         c.number(f.axes.v_scale, real[4]);
    return matched ? read_face_end(c.p, c.end, f) : face_outcome::not_source_form;
}

face_result translate_face(std::string_view line, face_fields& fields, output_buffer& out,
                           const face_options& options) {
    const face_outcome outcome = read_valve_face(line, fields);
    if (outcome == face_outcome::not_source_form) {
        return {};
    }
    const face_result result = write_face<text_room::exact>(
        line.substr(0, indentation_length(line)), fields, outcome, out, options);
    if (!fields.braces.empty()) {
        put(out, fields.braces); // after the blank that ends the face
    }
    return result;
}

face_result translate_standard_face(std::string_view line, face_fields& fields,
                                    output_buffer& out) {
    const face_outcome outcome = read_standard_face(line, fields);
    if (outcome == face_outcome::not_source_form) {
        return {};
    }
    const face_result result = write_valve_face<text_room::exact>(
        line.substr(0, indentation_length(line)), fields, outcome, out);
    if (!fields.braces.empty()) {
        put(out, " ", 1);
        put(out, fields.braces);
    }
    return result;
}

} // namespace facefold
