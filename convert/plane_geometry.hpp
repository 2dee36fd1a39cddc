// The geometry of one plane and the standard compilers' base planes: the
// normal from the points, the texture gradients of both forms on the plane,
// and the two halves of the looks-the-same rule. Only the look check and the
// fit use it; small enough that each use is compiled in place.
#pragma once

#include "convert/texture_fit.hpp"

#include <cfloat>
#include <cmath>

// The checks and fits come out alike on every machine only where each
// operation rounds once in its declared type (and multiplies and adds are
// never fused: see the build).
static_assert(FLT_EVAL_METHOD == 0, "float and double operations evaluate in their own precision");

namespace facefold {
namespace plane_geometry {

struct vec {
    double c[3];
    constexpr double operator[](int i) const { return c[i]; }
};

inline bool operator==(vec a, vec b) {
    return a.c[0] == b.c[0] && a.c[1] == b.c[1] && a.c[2] == b.c[2];
}
inline vec operator-(vec a, vec b) {
    return {a.c[0] - b.c[0], a.c[1] - b.c[1], a.c[2] - b.c[2]};
}
inline vec operator*(vec a, double k) {
    return {a.c[0] * k, a.c[1] * k, a.c[2] * k};
}
inline double dot(vec a, vec b) {
    return a.c[0] * b.c[0] + a.c[1] * b.c[1] + a.c[2] * b.c[2];
}
inline double length(vec a) {
    return std::sqrt(dot(a, a));
}

inline vec point(const double* p) {
    return {p[0], p[1], p[2]};
}

// The six axis-aligned planes of the standard compilers: the plane's normal
// and the texture's unturned s and t axes on it.
struct base_plane {
    vec normal;
    vec s_axis;
    vec t_axis;
    int s_index; // the one non-zero coordinate of s_axis
    int t_index; // that of t_axis
};
inline constexpr base_plane base_planes[6] = {
    {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}, 0, 1},  // floor
    {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}, 0, 1}, // ceiling
    {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}, 1, 2},  // west wall
    {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}, 1, 2}, // east wall
    {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}, 0, 2},  // south wall
    {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}, 0, 2}, // north wall
};

// A base plane's texture axes as constants of the code, so that the
// projections below are compiled for each pair of indices: the two planes
// of a pair (floor and ceiling, and the walls facing each other) share
// their axes, s along +S and t along -T.
template <int S, int T> struct base_axes {
    static constexpr int s_index = S;
    static constexpr int t_index = T;
    static constexpr vec s_axis = {{S == 0 ? 1.0 : 0.0, S == 1 ? 1.0 : 0.0, S == 2 ? 1.0 : 0.0}};
    static constexpr vec t_axis = {{T == 0 ? -1.0 : 0.0, T == 1 ? -1.0 : 0.0, T == 2 ? -1.0 : 0.0}};
};

// The first of the base planes that faces most nearly the way `normal` does.
// Its dot products with the six normals are z, -z, x, -x, y, -y; ties go to
// the earlier plane.
inline const base_plane& base_plane_for(vec normal) {
    const double x = normal[0], y = normal[1], z = normal[2];
    int best = 0;
    double best_dot = z;
    const auto consider = [&](int i, double d) {
        if (d > best_dot) {
            best = i;
            best_dot = d;
        }
    };
    consider(1, -z);
    consider(2, x);
    consider(3, -x);
    consider(4, y);
    consider(5, -y);
    return base_planes[best];
}

// The cross product of a face's points as id's original compiler works it
// out: the points rounded to single precision, the edges (first point minus
// second, third minus second) and their cross product in single precision.
struct single_cross {
    float c[3];
};
inline single_cross single_precision_cross(const double points[9]) {
    const auto single = [points](int k) { return static_cast<float>(points[k]); };
    const float p1[3] = {single(3), single(4), single(5)};
    const float a[3] = {single(0) - p1[0], single(1) - p1[1], single(2) - p1[2]};
    const float b[3] = {single(6) - p1[0], single(7) - p1[1], single(8) - p1[2]};
    return {{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}};
}

// The base plane that compiler chooses from that cross product: it divides
// each part by the length (the square root, in double, of the sum of the
// parts' single-precision squares) and keeps the quotient in single
// precision, then takes the first base plane whose normal has the largest
// dot product with that normal, none below 0. A compiler that works in
// double precision chooses as base_plane_for does; the two differ only
// where the normal lies about halfway between two base planes.
inline const base_plane& single_precision_base_plane(single_cross cross) {
    float* const n = cross.c;
    double length = 0;
    for (int k = 0; k < 3; ++k) {
        const float square = n[k] * n[k];
        length += square;
    }
    length = std::sqrt(length);
    if (length != 0) {
        for (int k = 0; k < 3; ++k) {
            n[k] = static_cast<float>(n[k] / length);
        }
    }
    // The dot products with the six normals, z, -z, x, -x, y, -y, are the
    // parts themselves. A part that is not a number (an overflow) makes each
    // of the compiler's dot products one; the other parts are then 0 or not
    // numbers too, so that none is above 0 here either: the floor.
    const float dots[6] = {n[2], -n[2], n[0], -n[0], n[1], -n[1]};
    int best = 0;
    float best_dot = 0;
    for (int i = 0; i < 6; ++i) {
        if (dots[i] > best_dot) {
            best = i;
            best_dot = dots[i];
        }
    }
    return base_planes[best];
}

// True where single_precision_base_plane surely chooses a base plane on the
// axes of `base`: the part of `cross` along base's normal exceeds each of
// the other two by more than 2^-22 of its size, or equals it on an axis that
// comes later (z, then x, then y: the base planes' order). Dividing by one
// length and rounding keeps the order of two parts, leaves equal ones equal,
// and brings different ones to one value only within 2^-23 of their size.
template <typename Base> bool same_axes_in_single_precision(single_cross cross, const Base& base) {
    const int k = 3 - base.s_index - base.t_index;
    const float along = std::fabs(cross.c[k]);
    const auto below = [&](int other) {
        const float part = std::fabs(cross.c[other]);
        return along > part * (1 + 0x1p-22f) || (along == part && (k + 1) % 3 < (other + 1) % 3);
    };
    return below(base.s_index) && below(base.t_index);
}

// std::fmax without the call: the larger, or the one that is a number.
inline double larger(double a, double b) {
    if (std::isnan(a)) {
        return b;
    }
    return std::isnan(b) || a > b ? a : b;
}

// The unit normal from the cross product of the points as written; false
// when they are collinear (or so far apart that the square of their cross
// product leaves the range). A normal along one of the world's axes is that
// axis exactly (dividing by the length may leave 0.9999999999999999), so
// that every face of one direction is alike to the shape memo.
// `along_axis`: whether two parts of the cross product are 0.
inline bool plane_normal(const plane_cross& cross, vec& normal, bool& along_axis) {
    const vec c = {{cross.c[0], cross.c[1], cross.c[2]}};
    const int zeros = (c[0] == 0) + (c[1] == 0) + (c[2] == 0);
    if (zeros == 2) {
        const int k = c[0] != 0 ? 0 : c[1] != 0 ? 1 : 2;
        const double square = c[k] * c[k];
        if (!(square > 0) || !std::isfinite(square)) {
            return false;
        }
        normal = {{0, 0, 0}};
        normal.c[k] = c[k] < 0 ? -1 : 1;
        along_axis = true;
        return true;
    }
    const double l = length(c);
    if (!(l > 0) || !std::isfinite(l)) {
        return false;
    }
    normal = c * (1 / l);
    along_axis = false;
    return true;
}

inline double effective_scale(double scale) {
    return scale == 0 ? 1 : scale;
}

template <typename Base> vec turned(vec v, const Base& base, double s, double c) {
    double out[3] = {v.c[0], v.c[1], v.c[2]};
    const double vi = v[base.s_index];
    const double vj = v[base.t_index];
    out[base.s_index] = c * vi - s * vj;
    out[base.t_index] = s * vi + c * vj;
    return {out[0], out[1], out[2]};
}

inline vec in_plane(vec v, vec normal) {
    return v - normal * dot(v, normal);
}

// An axis whose in-plane part vanishes against its own length projects
// every point of the face to one texel column.
inline bool has_in_plane_part(double gradient_length, const double* axis, double scale) {
    return gradient_length > 1e-12 * length(point(axis)) / std::fabs(effective_scale(scale));
}

inline double degrees_in_turn(double degrees) {
    // What fmod gives within a turn of [0, 360), without the call: fmod is
    // exact, and so is the subtraction there.
    if (degrees >= 0 && degrees < 360) {
        return degrees;
    }
    if (degrees >= 360 && degrees < 720) {
        return degrees - 360;
    }
    if (degrees > -360 && degrees < 0) {
        const double r = degrees + 360; // fmod leaves it as it is
        return r >= 360 ? 0 : r;
    }
    double r = std::fmod(degrees, 360.0);
    if (r < 0) {
        r += 360;
    }
    return r >= 360 ? 0 : r;
}

// The standard axes at the base axes' two indices and the texture
// gradients they give on the plane: what the look depends on apart from the
// face's place.
struct standard_axes {
    double at[4]; // x at i and j, y at i and j
    vec s_gradient, t_gradient;
};

// `s` and `c`: the sine and cosine of the rotation, as sin_cos_degrees
// gives them, the rotation turned into them once.
template <typename Base>
standard_axes standard_axes_of(vec normal, const Base& base, const standard_alignment& a, double s,
                               double c) {
    // The turned axes have parts only at the two indices of the base axes:
    // x = (c, s) and y = (-s, c) there, times the axes' signs.
    const int i = base.s_index;
    const int j = base.t_index;
    const double sx = base.s_axis[i] / effective_scale(a.u_scale);
    const double ty = base.t_axis[j] / effective_scale(a.v_scale);
    standard_axes axes = {{c * sx, s * sx, -s * ty, c * ty}, {}, {}};
    double x[3] = {0, 0, 0};
    double y[3] = {0, 0, 0};
    x[i] = axes.at[0];
    x[j] = axes.at[1];
    y[i] = axes.at[2];
    y[j] = axes.at[3];
    const double n[3] = {normal.c[0], normal.c[1], normal.c[2]};
    const double xn = x[i] * n[i] + x[j] * n[j];
    const double yn = y[i] * n[i] + y[j] * n[j];
    axes.s_gradient = {{x[0] - n[0] * xn, x[1] - n[1] * xn, x[2] - n[2] * xn}};
    axes.t_gradient = {{y[0] - n[0] * yn, y[1] - n[1] * yn, y[2] - n[2] * yn}};
    return axes;
}

// The texture coordinates at `p0` of standard axes with the given shifts.
template <typename Base>
double standard_s(const double* at, vec p0, const Base& base, double u_offset) {
    return at[0] * p0[base.s_index] + at[1] * p0[base.t_index] + u_offset;
}
template <typename Base>
double standard_t(const double* at, vec p0, const Base& base, double v_offset) {
    return at[2] * p0[base.s_index] + at[3] * p0[base.t_index] + v_offset;
}

// The looks-the-same rule in its two halves: the gradients, which depend on
// the plane's direction only, and the coordinates at the first point.
// `s_length` and `t_length`: those of the source's gradients.
inline double gradient_tolerance(double s_length, double t_length) {
    return 1e-4 * larger(s_length, t_length);
}
inline bool gradients_match(vec source_s, vec source_t, vec standard_s, vec standard_t,
                            double tolerance) {
    return length(source_s - standard_s) <= tolerance && length(source_t - standard_t) <= tolerance;
}
inline bool coordinates_match(double source_s, double source_t, double standard_s,
                              double standard_t) {
    return std::fabs(source_s - standard_s) <= 0.01 && std::fabs(source_t - standard_t) <= 0.01;
}

// Whether coordinates_match holds for one texture coordinate, `source`,
// against the standard one at `p0` of the axes `at` with the shift that
// nine_digits makes of `shift`, told from `shift` itself: 1 it holds, 0 it
// does not, -1 only the rounded shift can tell. Rounding to nine digits
// moves the shift by at most 5e-9 of itself, and the sum and difference
// then by a rounding each; `slack` bounds all of it, with room to spare, so
// that the answer is the one the rounded shift gives wherever it is given.
template <typename Base>
int match_before_rounding(double source, const double* at, vec p0, const Base& base, double shift) {
    if (!(std::fabs(shift) < 1e15)) {
        return -1;
    }
    const double along = at[0] * p0[base.s_index] + at[1] * p0[base.t_index];
    const double away = std::fabs(source - (along + shift));
    const double slack = 1e-8 * std::fabs(shift) +
                         1e-15 * (std::fabs(along) + std::fabs(shift) + std::fabs(source)) + 1e-15;
    if (away + slack < 0.01) {
        return 1;
    }
    return away - slack > 0.01 ? 0 : -1;
}

// |x| for |x| <= 180, as remainder(x, 360) gives it, without the call.
inline double remainder_of_turn(double x) {
    return std::fabs(x) <= 180 ? x : std::remainder(x, 360.0);
}

// The source's axes over their scales, and the texture gradients they give
// on the plane.
struct source_axes {
    vec u, v;
    vec s_gradient, t_gradient;
};

inline source_axes source_axes_of(vec normal, const axis_alignment& a) {
    const vec u = point(a.u_axis) * (1 / effective_scale(a.u_scale));
    const vec v = point(a.v_axis) * (1 / effective_scale(a.v_scale));
    return {u, v, in_plane(u, normal), in_plane(v, normal)};
}

inline void store(const vec& v, double* out) {
    out[0] = v[0];
    out[1] = v[1];
    out[2] = v[2];
}

} // namespace plane_geometry
} // namespace facefold
