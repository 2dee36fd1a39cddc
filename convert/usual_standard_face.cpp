#include "convert/usual_standard_face.hpp"

#include "convert/number_text.hpp"

namespace facefold {
namespace {

using namespace block_text;

// Reads the `r`th real of a standard face into `value` and `f`: its value
// and its text, kept where that is written as it stands, else its parts.
// Ended by white space or the line's end.
struct standard_real_reader {
    int r;
    double& value;
    face_fields& f;

    FACEFOLD_ALWAYS_INLINE memo_reading read_new(const char* p, const long_text_key*,
                                                 double& entry) const {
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
                                             text_memo<double, long_text_key>& memo) {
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

// Reads the usual standard face into the fields as the general reader
// would: one blank between items. `p` is at the first "("; returns where the
// V scale ends, null for any other line.
const char* read_usual_standard_face(const char* p, face_fields& f,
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
    if ((p = read_real(p, 0, a.u_offset, f, memos.reals)) == nullptr ||
        (p = expect(p, " ")) == nullptr ||
        (p = read_real(p, 1, a.v_offset, f, memos.reals)) == nullptr ||
        (p = expect(p, " ")) == nullptr ||
        (p = read_real(p, 2, f.rotation, f, memos.reals)) == nullptr ||
        (p = expect(p, " ")) == nullptr ||
        (p = read_real(p, 3, a.u_scale, f, memos.reals)) == nullptr ||
        (p = expect(p, " ")) == nullptr) {
        return nullptr;
    }
    return read_real(p, 4, a.v_scale, f, memos.reals);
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
