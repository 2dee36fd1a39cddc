// The Worldcraft 3.3 writer: a standard face with the texture axes that the
// standard compilers derive for it written down, so that every compiler of
// the Worldcraft 3.3 form shows the texture as they do.
#include "convert/face_line.hpp"
#include "convert/face_text.hpp"
#include "convert/number_text.hpp"
#include "convert/plane_geometry.hpp"
#include "convert/portable_trig.hpp"

#include <cassert>
#include <cfloat>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace facefold {
namespace {

using namespace plane_geometry;

// The sine and cosine the classic compilers turn the axes by: exact at the
// quarter turns they test for, otherwise of ROTATION / 180 x pi, computed
// in that order, and then alike on every platform.
void compiler_sin_cos(double degrees, double& s, double& c) {
    if (degrees == 0) {
        s = 0, c = 1;
    } else if (degrees == 90) {
        s = 1, c = 0;
    } else if (degrees == 180) {
        s = 0, c = -1;
    } else if (degrees == 270) {
        s = -1, c = 0;
    } else {
        sin_cos_radians(degrees / 180 * 3.14159265358979323846, s, c);
    }
}

// "[ x y z " of an axis, each part in at most nine significant digits.
char* write_axis_parts(char* p, const double* axis) {
    *p++ = '[';
    *p++ = ' ';
    for (int k = 0; k < 3; ++k) {
        p = write_nine_digits(p, axis[k]);
        *p++ = ' ';
    }
    return p;
}

// The same for an axis whose parts are 0, the cosine or the sine, or their
// negatives, as the turned base axes' parts are exactly: the digits of the
// two written once, the sign before them where it belongs. Nine digits
// round a value and its negative alike.
char* write_turned_axis_parts(char* p, const double* axis, double c, std::string_view c_text,
                              std::string_view s_text) {
    *p++ = '[';
    *p++ = ' ';
    for (int k = 0; k < 3; ++k) {
        const double part = axis[k];
        const double magnitude = std::fabs(part);
        const std::string_view text = magnitude == std::fabs(c) ? c_text : s_text;
        if (part == 0) {
            *p++ = '0';
        } else {
            *p = '-';
            p += part < 0 ? 1 : 0;
            std::memcpy(p, text.data(), text.size());
            p += text.size();
        }
        *p++ = ' ';
    }
    return p;
}

// The axes of `base` turned by `rotation`, as they are written.
void make_axes(valve_axes& axes, int base_index, double rotation, std::uint64_t rotation_bits) {
    const base_plane& base = base_planes[base_index];
    double s = 0;
    double c = 1;
    compiler_sin_cos(rotation, s, c);
    store(turned(base.s_axis, base, s, c), axes.u);
    store(turned(base.t_axis, base, s, c), axes.v);
    axes.base = base_index;
    axes.rotation_bits = rotation_bits;
    char c_digits[number_room];
    char s_digits[number_room];
    const std::string_view c_text(
        c_digits, static_cast<std::size_t>(write_nine_digits(c_digits, std::fabs(c)) - c_digits));
    const std::string_view s_text(
        s_digits, static_cast<std::size_t>(write_nine_digits(s_digits, std::fabs(s)) - s_digits));
    // Texts too long to keep, of parts far below 1e-15 from rotations that
    // close to a quarter turn, are written each time.
    char u_text[3 * number_room + 8];
    char v_text[3 * number_room + 8];
    const auto u_length = static_cast<std::size_t>(
        write_turned_axis_parts(u_text, axes.u, c, c_text, s_text) - u_text);
    const auto v_length = static_cast<std::size_t>(
        write_turned_axis_parts(v_text, axes.v, c, c_text, s_text) - v_text);
    axes.has_texts = u_length <= sizeof axes.u_text && v_length <= sizeof axes.v_text;
    if (axes.has_texts) {
        axes.u_length = static_cast<unsigned char>(u_length);
        axes.v_length = static_cast<unsigned char>(v_length);
        std::memcpy(axes.u_text, u_text, u_length);
        std::memcpy(axes.v_text, v_text, v_length);
    }
}

// The axes made into the memo's slot, which is made first where it is the
// first written.
FACEFOLD_NOINLINE const valve_axes& make_axes_in(valve_axes_memo& memo, std::size_t slot,
                                                 int base_index, double rotation,
                                                 std::uint64_t rotation_bits) {
    constexpr std::size_t slots = std::size_t{1} << valve_axes_memo::slot_bits;
    if (memo.entries == nullptr) {
        memo.entries.reset(new valve_axes[slots]);
        memo.used.reset(new bool[slots]());
    }
    valve_axes& axes = memo.entries[slot];
    make_axes(axes, base_index, rotation, rotation_bits);
    memo.used[slot] = true;
    return axes;
}

// The axes for the base plane and rotation, as made before where they were.
FACEFOLD_ALWAYS_INLINE const valve_axes& axes_for(valve_axes_memo& memo, int base_index,
                                                  double rotation) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &rotation, sizeof bits);
    // The low bits of a rotation's double are mostly 0; a product carries
    // the high ones only upwards.
    const std::uint64_t key =
        (bits ^ bits >> 29 ^ static_cast<std::uint64_t>(base_index)) * 0x9E3779B97F4A7C15u;
    const std::size_t slot = key >> (64 - valve_axes_memo::slot_bits);
    if (memo.entries != nullptr && memo.used[slot]) {
        const valve_axes& axes = memo.entries[slot];
        if (axes.base == base_index && axes.rotation_bits == bits) {
            return axes;
        }
    }
    return make_axes_in(memo, slot, base_index, rotation, bits);
}

// Whether the axes, as a compiler reads them back, show the texture as the
// standard numbers do on the base plane `theirs` that a single-precision
// compiler chooses. Rare, so out of line.
FACEFOLD_NOINLINE bool looks_same_on_other_base(const face_fields& f, const valve_axes& axes,
                                                int theirs, const vec& normal) {
    axis_alignment shown;
    for (int k = 0; k < 3; ++k) {
        shown.u_axis[k] = nine_digits(axes.u[k]);
        shown.v_axis[k] = nine_digits(axes.v[k]);
    }
    shown.u_offset = f.axes.u_offset;
    shown.v_offset = f.axes.v_offset;
    shown.u_scale = effective_scale(f.axes.u_scale);
    shown.v_scale = effective_scale(f.axes.v_scale);
    return looks_same_on_base(theirs, f.points, normal.c, shown, own_alignment(f));
}

// other_single_precision_base, with the axes of `base_index` as constants
// of the code where the compiler surely chooses the same.
FACEFOLD_ALWAYS_INLINE int other_single_precision_base_of(const double points[9], int base_index) {
    const single_cross theirs = single_precision_cross(points);
    bool same = false;
    switch (base_index / 2) {
    case 0:
        same = same_axes_in_single_precision(theirs, base_axes<0, 1>());
        break;
    case 1:
        same = same_axes_in_single_precision(theirs, base_axes<1, 2>());
        break;
    default:
        same = same_axes_in_single_precision(theirs, base_axes<0, 2>());
        break;
    }
    return same ? -1 : other_single_precision_base(points, base_index);
}

// What a standard face is written with, decided before anything is.
struct valve_plan {
    face_result result;
    const valve_axes* axes;
};

// The base plane that base_plane_for gives for `normal`, as an index into
// the six, by the parts' sizes: the first of z, x and y that is larger than
// those before it and not smaller than those after it, and its sign.
FACEFOLD_ALWAYS_INLINE int base_index_for(const vec& normal) {
    const double x = normal[0];
    const double y = normal[1];
    const double z = normal[2];
    const double ax = std::fabs(x);
    const double ay = std::fabs(y);
    const double az = std::fabs(z);
    if (ax > az) {
        return ay > ax ? (y > 0 ? 4 : 5) : (x > 0 ? 2 : 3);
    }
    return ay > az ? (y > 0 ? 4 : 5) : (z < 0 ? 1 : 0);
}

// The one part of `c` that is not 0, where two are; -1 for any other.
FACEFOLD_ALWAYS_INLINE int only_part(const double* c) {
    if (c[0] != 0) {
        return c[1] == 0 && c[2] == 0 ? 0 : -1;
    }
    if (c[1] != 0) {
        return c[2] == 0 ? 1 : -1;
    }
    return c[2] != 0 ? 2 : -1;
}

FACEFOLD_ALWAYS_INLINE valve_plan plan_valve_face(face_fields& f, face_outcome outcome) {
    valve_plan plan{};
    plan.result.outcome = outcome;
    const plane_cross cross = cross_of(f.points);
    const double* const c = cross.c;
    // Most faces lie along two of the world's axes: the cross product runs
    // along the third, and its sign picks the base plane of the pair, as
    // the normal would (plane_normal takes such a cross product for no
    // plane where its square leaves the range).
    const int k = only_part(c);
    if (fast_paths && k >= 0) {
        const double square = c[k] * c[k];
        if (square > 0 && square <= DBL_MAX) {
            constexpr int pair_of_axis[3] = {2, 4, 0}; // x: walls 2 and 3; y: 4 and 5; z: 0 and 1
            const int base_index = pair_of_axis[k] + (c[k] < 0 ? 1 : 0);
            plan.axes = &axes_for(f.valve_axes_written, base_index, f.rotation);
            return plan;
        }
    }
    // The unit normal as the compilers make it: the cross product divided
    // by its length. Without one a compiler finds no dot product above 0
    // and stays with the first base plane, the floor.
    const double l = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    const bool has_plane = l > 0 && l <= DBL_MAX;
    const vec normal = has_plane ? vec{{c[0] / l, c[1] / l, c[2] / l}} : vec{{0, 0, 0}};
    const int base_index = fast_paths ? base_index_for(normal)
                                      : static_cast<int>(&base_plane_for(normal) - base_planes);
    plan.axes = &axes_for(f.valve_axes_written, base_index, f.rotation);
    if (!has_plane) {
        plan.result.alignment = alignment_note::no_plane;
        return plan;
    }
    // Along an axis the single-precision cross product runs along it too.
    const bool along_axis = k >= 0;
    const int theirs = along_axis   ? -1
                       : fast_paths ? other_single_precision_base_of(f.points, base_index)
                                    : other_single_precision_base(f.points, base_index);
    if (theirs >= 0 && !looks_same_on_other_base(f, *plan.axes, theirs, normal)) {
        plan.result.alignment = alignment_note::depends_on_compiler;
    }
    return plan;
}

// The fewest digits that read back as `value`, without an exponent: what
// write_plain writes, but for an integer beyond 2^53, whose exact digits
// are more than it needs ("1e23" as 100000000000000000000000).
char* write_shortest(char* out, double value, const number_parts& parts) {
    if (!(std::fabs(value) >= 9007199254740992.0 && std::fabs(value) <= DBL_MAX)) {
        return write_plain(out, value, parts);
    }
    const shortest_decimal d = shortest_digits(value);
    if (value < 0) {
        *out++ = '-';
    }
    std::memcpy(out, d.digits, static_cast<std::size_t>(d.count));
    out += d.count;
    for (int written = d.count - 1; written < d.exponent; ++written) {
        *out++ = '0';
    }
    return out;
}

// The rth real as write_shortest writes it: from its text where that is
// what it writes.
template <text_room place>
FACEFOLD_ALWAYS_INLINE char* write_real(char* p, const face_fields& f, int r, double value) {
    if ((f.texts.plain & real_bit(r)) != 0) {
        return copy_text<place>(p, f.texts.reals[r]);
    }
    return write_shortest(p, value, f.real_parts[r]);
}

// A scale of 0 is what compilers take for 1.
template <text_room place>
FACEFOLD_ALWAYS_INLINE char* write_scale(char* p, const face_fields& f, int r, double scale) {
    if (scale == 0) {
        *p = '1';
        return p + 1;
    }
    return write_real<place>(p, f, r, scale);
}

template <text_room place>
FACEFOLD_ALWAYS_INLINE char* write_axis(char* p, const face_fields& f, const valve_axes& axes,
                                        bool v) {
    if (axes.has_texts) {
        const char* const text = v ? axes.v_text : axes.u_text;
        const unsigned length = v ? axes.v_length : axes.u_length;
        // Mostly no longer than half the room ("[ 0.866025404 -0.5 0 ").
        constexpr std::size_t half = sizeof axes.u_text / 2;
        std::memcpy(p, text, half);
        if (length > half) {
            std::memcpy(p + half, text + half, half);
        }
        p += length;
    } else {
        p = write_axis_parts(p, v ? axes.v : axes.u);
    }
    p = write_real<place>(p, f, v ? 1 : 0, v ? f.axes.v_offset : f.axes.u_offset);
    *p++ = ' ';
    *p++ = ']';
    return p;
}

// " [ U ] [ V ] rotation scale scale" after the name.
template <text_room place>
FACEFOLD_ALWAYS_INLINE char* write_after_name(char* p, const face_fields& f,
                                              const valve_axes& axes) {
    *p++ = ' ';
    p = write_axis<place>(p, f, axes, false);
    *p++ = ' ';
    p = write_axis<place>(p, f, axes, true);
    *p++ = ' ';
    const std::string_view* const reals = f.texts.reals;
    constexpr unsigned last_three = real_bit(2) | real_bit(3) | real_bit(4);
    // Written as they stand, the rotation and the scales are one text
    // where the reader found them one blank apart.
    if (place == text_room::padded && (f.texts.plain & last_three) == last_three &&
        f.axes.u_scale != 0 && f.axes.v_scale != 0 &&
        reals[3].data() == reals[2].data() + reals[2].size() + 1 &&
        reals[4].data() == reals[3].data() + reals[3].size() + 1) {
        const char* const end = reals[4].data() + reals[4].size();
        return copy_text<place>(
            p, std::string_view(reals[2].data(), static_cast<std::size_t>(end - reals[2].data())));
    }
    p = write_real<place>(p, f, 2, f.rotation);
    *p++ = ' ';
    p = write_scale<place>(p, f, 3, f.axes.u_scale);
    *p++ = ' ';
    return write_scale<place>(p, f, 4, f.axes.v_scale);
}

} // namespace

template <text_room place>
face_result write_valve_face(std::string_view indentation, face_fields& fields,
                             face_outcome outcome, output_buffer& out) {
    const face_fields& f = fields;
    const valve_plan plan = plan_valve_face(fields, outcome);
    const valve_axes& axes = *plan.axes;
    constexpr std::size_t points_room = 9 * number_room + 12;
    // Two axes of three parts (written in place when they are not kept as
    // texts), their shifts, the rotation, the scales and the brackets.
    constexpr std::size_t rest_room = 11 * number_room + 16;
    // Surface flags go in the same room: each is a number of the line.
    const std::size_t flags_size = surface_flags_size(f);
    const std::size_t size = indentation.size() + points_room + f.texture_name.size() + rest_room +
                             flags_size + over_write;
    if (char* const start = room(out, size)) {
        char* p = start;
        const char* const name_end = f.texture_name.data() + f.texture_name.size();
        // Indentation, points and name are one text where the points are
        // written as they stand, right after the indentation.
        if (place == text_room::padded && f.texts.points_tidy &&
            f.texts.points.data() == indentation.data() + indentation.size() &&
            f.texture_name.data() == f.texts.points.data() + f.texts.points.size()) {
            p = copy_text<place>(
                p, std::string_view(indentation.data(),
                                    static_cast<std::size_t>(name_end - indentation.data())));
        } else {
            p = copy_text<place>(p, indentation);
            p = write_points<place>(p, f);
            p = copy_text<place>(p, f.texture_name);
        }
        p = write_after_name<place>(p, f, axes);
        if (f.has_surface_flags) {
            for (const std::string_view flag : f.surface_flags) {
                *p++ = ' ';
                p = copy_text<place>(p, flag);
            }
        }
        assert(p + over_write <= start + size);
        commit(out, p);
        return plan.result;
    }
    put(out, indentation);
    put_written<points_room>(out, [&f](char* p) { return write_points<text_room::exact>(p, f); });
    put(out, f.texture_name);
    put_written<rest_room>(
        out, [&f, &axes](char* p) { return write_after_name<text_room::exact>(p, f, axes); });
    if (f.has_surface_flags) {
        for (const std::string_view flag : f.surface_flags) {
            put(out, " ", 1);
            put(out, flag);
        }
    }
    return plan.result;
}
template face_result write_valve_face<text_room::exact>(std::string_view, face_fields&,
                                                        face_outcome, output_buffer&);
template face_result write_valve_face<text_room::padded>(std::string_view, face_fields&,
                                                         face_outcome, output_buffer&);

} // namespace facefold
