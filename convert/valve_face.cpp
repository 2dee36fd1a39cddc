// The Worldcraft 3.3 writer: a standard face with the texture axes that the
// standard compilers derive for it written down, so that every compiler of
// the Worldcraft 3.3 form shows the texture as they do.
#include "convert/face_line.hpp"
#include "convert/face_text.hpp"
#include "convert/number_text.hpp"
#include "convert/plane_geometry.hpp"

#include <cfloat>
#include <cstdint>
#include <cstring>

namespace facefold {
namespace {

using namespace plane_geometry;

// The sine and cosine the classic compilers turn the axes by: exact at the
// quarter turns they test for, otherwise of ROTATION / 180 x pi, computed
// in that order.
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
        const double radians = degrees / 180 * 3.14159265358979323846;
        s = std::sin(radians);
        c = std::cos(radians);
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

// The axes of `base` turned by `rotation`, as they are written.
void make_axes(valve_axes& axes, int base_index, double rotation, std::uint64_t rotation_bits) {
    const base_plane& base = base_planes[base_index];
    double s = 0;
    double c = 1;
    compiler_sin_cos(rotation, s, c);
    double u[3];
    double v[3];
    store(turned(base.s_axis, base, s, c), u);
    store(turned(base.t_axis, base, s, c), v);
    for (int k = 0; k < 3; ++k) {
        axes.u[k] = nine_digits(u[k]);
        axes.v[k] = nine_digits(v[k]);
    }
    axes.base = base_index;
    axes.rotation_bits = rotation_bits;
    // Each part takes at most 25 bytes in [-1, 1] once it is at least 1e-15
    // or 0; smaller ones, from rotations within 1e-13 degrees of a quarter
    // turn, are written each time.
    axes.has_texts = true;
    for (int k = 0; k < 3; ++k) {
        const double smallest = std::fmin(std::fabs(axes.u[k]), std::fabs(axes.v[k]));
        axes.has_texts = axes.has_texts && (smallest == 0 || smallest >= 1e-15);
    }
    if (axes.has_texts) {
        axes.u_length =
            static_cast<unsigned char>(write_axis_parts(axes.u_text, axes.u) - axes.u_text);
        axes.v_length =
            static_cast<unsigned char>(write_axis_parts(axes.v_text, axes.v) - axes.v_text);
    }
}

// The axes for the base plane and rotation, as made before where they were.
const valve_axes& axes_for(valve_axes_memo& memo, int base_index, double rotation) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &rotation, sizeof bits);
    if (memo.entries == nullptr) {
        memo.entries.reset(new valve_axes[std::size_t{1} << valve_axes_memo::slot_bits]);
    }
    // The low bits of a rotation's double are mostly 0; a product carries
    // the high ones only upwards.
    const std::uint64_t key =
        (bits ^ bits >> 29 ^ static_cast<std::uint64_t>(base_index)) * 0x9E3779B97F4A7C15u;
    valve_axes& slot = memo.entries[key >> (64 - valve_axes_memo::slot_bits)];
    if (slot.base != base_index || slot.rotation_bits != bits) {
        make_axes(slot, base_index, rotation, bits);
    }
    return slot;
}

// What a standard face is written with, decided before anything is.
struct valve_plan {
    face_result result;
    const valve_axes* axes;
};

valve_plan plan_valve_face(face_fields& f, face_outcome outcome) {
    valve_plan plan{};
    plan.result.outcome = outcome;
    const plane_cross cross = cross_of(f.points);
    const double* const c = cross.c;
    // Most faces lie along two of the world's axes: the cross product runs
    // along the third, and its sign picks the base plane of the pair, as
    // the normal would (plane_normal takes such a cross product for no
    // plane where its square leaves the range).
    const int zeros = (c[0] == 0) + (c[1] == 0) + (c[2] == 0);
    if (fast_paths && zeros == 2) {
        const int k = c[2] != 0 ? 2 : c[0] != 0 ? 0 : 1;
        const double square = c[k] * c[k];
        if (square > 0 && square <= DBL_MAX) {
            constexpr int pair_of_axis[3] = {2, 4, 0}; // x: walls 2 and 3; y: 4 and 5; z: 0 and 1
            const int base_index = pair_of_axis[k] + (c[k] < 0 ? 1 : 0);
            plan.axes = &axes_for(f.valve_axes_written, base_index, f.rotation);
            return plan;
        }
    }
    vec normal{};
    bool along_axis = false;
    const bool has_plane = plane_normal(cross, normal, along_axis);
    // Without a plane a compiler finds no dot product above 0 and stays with
    // the first base plane, the floor.
    const int base_index = has_plane ? static_cast<int>(&base_plane_for(normal) - base_planes) : 0;
    plan.axes = &axes_for(f.valve_axes_written, base_index, f.rotation);
    if (!has_plane) {
        plan.result.alignment = alignment_note::no_plane;
        return plan;
    }
    if (!along_axis) {
        // The axes as a compiler reads them back, against the standard
        // numbers on the base plane a single-precision compiler chooses.
        axis_alignment shown;
        std::memcpy(shown.u_axis, plan.axes->u, sizeof shown.u_axis);
        std::memcpy(shown.v_axis, plan.axes->v, sizeof shown.v_axis);
        shown.u_offset = f.axes.u_offset;
        shown.v_offset = f.axes.v_offset;
        shown.u_scale = effective_scale(f.axes.u_scale);
        shown.v_scale = effective_scale(f.axes.v_scale);
        standard_alignment standard;
        standard.u_offset = f.axes.u_offset;
        standard.v_offset = f.axes.v_offset;
        standard.rotation = f.rotation;
        standard.u_scale = f.axes.u_scale;
        standard.v_scale = f.axes.v_scale;
        if (depends_on_single_precision(f.points, cross, shown, standard)) {
            plan.result.alignment = alignment_note::depends_on_compiler;
        }
    }
    return plan;
}

// The rth real as write_plain writes it: from its text where that is what
// it writes.
template <text_room place>
FACEFOLD_ALWAYS_INLINE char* write_real(char* p, const face_fields& f, int r, double value) {
    if ((f.texts.plain & real_bit(r)) != 0) {
        return copy_text<place>(p, f.texts.reals[r]);
    }
    return write_plain(p, value, f.real_parts[r]);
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
        std::memcpy(p, text, sizeof axes.u_text);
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
    const std::size_t size =
        indentation.size() + points_room + f.texture_name.size() + rest_room + over_write;
    if (char* const start = room(out, size)) {
        char* p = copy_text<place>(start, indentation);
        p = write_points<place>(p, f);
        p = copy_text<place>(p, f.texture_name);
        p = write_after_name<place>(p, f, axes);
        commit(out, p);
    } else {
        put(out, indentation);
        put_written<points_room>(out,
                                 [&f](char* p) { return write_points<text_room::exact>(p, f); });
        put(out, f.texture_name);
        put_written<rest_room>(
            out, [&f, &axes](char* p) { return write_after_name<text_room::exact>(p, f, axes); });
    }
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
