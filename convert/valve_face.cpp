// The Worldcraft 3.3 writer: a standard face with the texture axes that the
// standard compilers derive for it written down, so that every compiler of
// the Worldcraft 3.3 form shows the texture as they do.
#include "convert/face_line.hpp"
#include "convert/face_text.hpp"
#include "convert/number_text.hpp"
#include "convert/plane_geometry.hpp"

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

// What a standard face is written with, decided before anything is.
struct valve_plan {
    face_result result;
    double u[3];
    double v[3];
};

valve_plan plan_valve_face(const face_fields& f, face_outcome outcome) {
    valve_plan plan{};
    plan.result.outcome = outcome;
    const plane_cross cross = cross_of(f.points);
    vec normal{};
    bool along_axis = false;
    const bool has_plane = plane_normal(cross, normal, along_axis);
    // Without a plane a compiler finds no dot product above 0 and stays with
    // the first base plane, the floor.
    const base_plane& base = has_plane ? base_plane_for(normal) : base_planes[0];
    double s = 0;
    double c = 1;
    compiler_sin_cos(f.rotation, s, c);
    store(turned(base.s_axis, base, s, c), plan.u);
    store(turned(base.t_axis, base, s, c), plan.v);
    if (!has_plane) {
        plan.result.alignment = alignment_note::no_plane;
        return plan;
    }
    if (!along_axis) {
        // The axes as a compiler reads them back, against the standard
        // numbers on the base plane a single-precision compiler chooses.
        axis_alignment shown;
        for (int k = 0; k < 3; ++k) {
            shown.u_axis[k] = nine_digits(plan.u[k]);
            shown.v_axis[k] = nine_digits(plan.v[k]);
        }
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

char* write_axis(char* p, const double* axis, double shift, const number_parts& shift_parts) {
    *p++ = '[';
    for (int k = 0; k < 3; ++k) {
        *p++ = ' ';
        p = write_nine_digits(p, axis[k]);
    }
    *p++ = ' ';
    p = write_plain(p, shift, shift_parts);
    *p++ = ' ';
    *p++ = ']';
    return p;
}

// A scale of 0 is what compilers take for 1.
char* write_scale(char* p, double scale, const number_parts& parts) {
    if (scale == 0) {
        *p = '1';
        return p + 1;
    }
    return write_plain(p, scale, parts);
}

} // namespace

face_result write_valve_face(std::string_view indentation, face_fields& fields,
                             face_outcome outcome, output_buffer& out) {
    const face_fields& f = fields;
    const valve_plan plan = plan_valve_face(f, outcome);
    put(out, indentation);
    constexpr std::size_t points_room = 9 * number_room + 12;
    put_written<points_room>(out, [&f](char* p) { return write_points<text_room::exact>(p, f); });
    put(out, f.texture_name);
    constexpr std::size_t rest_room = 11 * number_room + 16;
    put_written<rest_room>(out, [&f, &plan](char* p) {
        *p++ = ' ';
        p = write_axis(p, plan.u, f.axes.u_offset, f.real_parts[0]);
        *p++ = ' ';
        p = write_axis(p, plan.v, f.axes.v_offset, f.real_parts[1]);
        *p++ = ' ';
        p = write_plain(p, f.rotation, f.real_parts[2]);
        *p++ = ' ';
        p = write_scale(p, f.axes.u_scale, f.real_parts[3]);
        *p++ = ' ';
        return write_scale(p, f.axes.v_scale, f.real_parts[4]);
    });
    if (f.has_surface_flags) {
        for (const std::string_view flag : f.surface_flags) {
            put(out, " ", 1);
            put(out, flag);
        }
    }
    return plan.result;
}

} // namespace facefold
