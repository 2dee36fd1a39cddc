#include "convert/face_line.hpp"

#include "convert/number_text.hpp"

namespace facefold {
namespace {

bool is_white(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A cursor over the line; every item skips the white space before it, so a
// blank between items matches any run of white space, the empty run too.
struct face_cursor {
    const char* p;
    const char* end;

    void skip_white() {
        while (p != end && is_white(*p)) {
            ++p;
        }
    }
    bool literal(char c) {
        skip_white();
        if (p == end || *p != c) {
            return false;
        }
        ++p;
        return true;
    }
    template <typename T> bool number(T& value) {
        skip_white();
        return read_number(p, end, value) == number_status::ok;
    }
    bool point(double* xyz) {
        return literal('(') && number(xyz[0]) && number(xyz[1]) && number(xyz[2]) && literal(')');
    }
    bool axis(float* xyz, float& offset) {
        return literal('[') && number(xyz[0]) && number(xyz[1]) && number(xyz[2]) &&
               number(offset) && literal(']');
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

void put_plain(output_buffer& out, double value) {
    char text[number_text_capacity];
    put(out, text, static_cast<std::size_t>(write_plain(text, value) - text));
}

void put_real_and_blank(output_buffer& out, float value) {
    char text[number_text_capacity];
    put(out, text, static_cast<std::size_t>(write_six_decimals(text, value) - text));
    put(out, " ", 1);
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

face_outcome translate_face(std::string_view line, face_fields& fields, output_buffer& out) {
    if (!is_face_line(line)) {
        return face_outcome::not_source_form;
    }
    const std::size_t indent = indentation_length(line);
    // The opening "(" stands right after the indentation; every later item
    // may have white space before it.
    face_cursor c{line.data() + indent, line.data() + line.size()};
    // A partial match leaves some fields changed, but nothing is written from them.
    face_fields& f = fields;
    const bool matched = c.point(f.points) && c.point(f.points + 3) && c.point(f.points + 6) &&
                         c.word(f.texture_name) && c.axis(f.u_axis, f.u_offset) &&
                         c.axis(f.v_axis, f.v_offset) && c.number(f.rotation) &&
                         c.number(f.u_scale) && c.number(f.v_scale);
    if (!matched) {
        return face_outcome::not_source_form;
    }
    c.skip_white();

    put(out, line.data(), indent);
    for (int i = 0; i < 9; i += 3) {
        put(out, "( ", 2);
        put_plain(out, fields.points[i]);
        put(out, " ", 1);
        put_plain(out, fields.points[i + 1]);
        put(out, " ", 1);
        put_plain(out, fields.points[i + 2]);
        put(out, " ) ", 3);
    }
    put(out, fields.texture_name);
    put(out, " ", 1);
    put_real_and_blank(out, fields.u_offset);
    put_real_and_blank(out, fields.v_offset);
    put_real_and_blank(out, fields.rotation);
    put_real_and_blank(out, fields.u_scale);
    put_real_and_blank(out, fields.v_scale);
    return c.p == c.end ? face_outcome::translated : face_outcome::translated_text_dropped;
}

} // namespace facefold
