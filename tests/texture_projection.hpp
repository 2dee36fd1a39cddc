// Texture coordinates of a face's points, evaluated independently of the
// program: the Worldcraft 3.3 projection from the source's axes, and the
// standard one from the written numbers, the way a standard compiler
// derives its axes from the plane.
#pragma once

#include <array>
#include <cmath>

namespace projection {

using v3 = std::array<double, 3>;

constexpr double pi = 3.14159265358979323846;

inline v3 add(v3 a, v3 b, double k = 1) {
    return {a[0] + k * b[0], a[1] + k * b[1], a[2] + k * b[2]};
}
inline double dot(v3 a, v3 b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline v3 cross(v3 a, v3 b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline v3 unit(v3 a) {
    const double l = std::sqrt(dot(a, a));
    return {a[0] / l, a[1] / l, a[2] / l};
}

using face_points = std::array<v3, 3>;

inline v3 normal_of(const face_points& p) {
    return unit(cross(add(p[0], p[1], -1), add(p[2], p[1], -1)));
}

struct texcoord {
    double s, t;
};

// Offsets, rotation and scales of a standard face, in that order.
struct standard_values {
    double u_offset, v_offset, rotation, u_scale, v_scale;
};

// floor, ceiling, west, east, south, north: normal, s axis, t axis
constexpr double base_table[6][3][3] = {
    {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}}, {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
    {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}}, {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
    {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}}};

inline v3 base_vector(int plane, int which) {
    return {base_table[plane][which][0], base_table[plane][which][1], base_table[plane][which][2]};
}

// The base plane a compiler working in double precision takes: the first
// whose normal is nearest the face's, that normal scaled by the reciprocal
// of its length (as id's Quake 2 compiler normalizes; on a tie within a
// unit in the last place, dividing may choose otherwise).
inline int double_base(const face_points& p) {
    const v3 c = cross(add(p[0], p[1], -1), add(p[2], p[1], -1));
    const double reciprocal = 1 / std::sqrt(dot(c, c));
    const v3 n = {c[0] * reciprocal, c[1] * reciprocal, c[2] * reciprocal};
    int best = 0;
    for (int i = 1; i < 6; ++i) {
        if (dot(n, base_vector(i, 0)) > dot(n, base_vector(best, 0))) {
            best = i;
        }
    }
    return best;
}

// The base plane id's original compiler takes: everything in single
// precision but the length, whose square root is taken in double; the
// first plane whose dot product is largest and above 0.
inline int single_base(const face_points& p) {
    float q[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k) {
            q[i][k] = static_cast<float>(p[i][k]);
        }
    }
    float e1[3], e2[3];
    for (int k = 0; k < 3; ++k) {
        e1[k] = q[0][k] - q[1][k];
        e2[k] = q[2][k] - q[1][k];
    }
    float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                  e1[0] * e2[1] - e1[1] * e2[0]};
    double length = 0;
    for (float c : n) {
        const float square = c * c;
        length += square;
    }
    length = std::sqrt(length);
    for (float& c : n) {
        c = length == 0 ? c : static_cast<float>(c / length);
    }
    int best = 0;
    float best_dot = 0;
    for (int i = 0; i < 6; ++i) {
        float d = 0;
        for (int k = 0; k < 3; ++k) {
            d += n[k] * static_cast<float>(base_table[i][0][k]);
        }
        if (d > best_dot) {
            best = i;
            best_dot = d;
        }
    }
    return best;
}

// The texture coordinates a standard compiler gives `point`, with the axes
// of the base plane `base` (double_base's, unless given).
inline texcoord standard_texcoord(const face_points& p, const standard_values& values, v3 point,
                                  int base = -1) {
    const int best = base < 0 ? double_base(p) : base;
    v3 x = base_vector(best, 1);
    v3 y = base_vector(best, 2);
    const double r = values.rotation;
    double sn = std::sin(r * pi / 180), cs = std::cos(r * pi / 180);
    if (r == 0 || r == 90 || r == 180 || r == 270) {
        sn = r == 90 ? 1 : r == 270 ? -1 : 0;
        cs = r == 0 ? 1 : r == 180 ? -1 : 0;
    }
    int si = 0, ti = 0;
    for (int k = 0; k < 3; ++k) {
        si = x[k] != 0 ? k : si;
        ti = y[k] != 0 ? k : ti;
    }
    for (v3* v : {&x, &y}) {
        const double a = (*v)[si], b = (*v)[ti];
        (*v)[si] = cs * a - sn * b;
        (*v)[ti] = sn * a + cs * b;
    }
    const double sx = values.u_scale == 0 ? 1 : values.u_scale;
    const double sy = values.v_scale == 0 ? 1 : values.v_scale;
    return {dot(point, x) / sx + values.u_offset, dot(point, y) / sy + values.v_offset};
}

// A face's texture as the Worldcraft 3.3 form gives it.
struct valve_texture {
    v3 u;
    double u_offset;
    v3 v;
    double v_offset;
    double u_scale, v_scale;
};

inline texcoord valve_texcoord(const valve_texture& tex, v3 point) {
    const double su = tex.u_scale == 0 ? 1 : tex.u_scale;
    const double sv = tex.v_scale == 0 ? 1 : tex.v_scale;
    return {dot(point, tex.u) / su + tex.u_offset, dot(point, tex.v) / sv + tex.v_offset};
}

inline bool collinear(const face_points& p) {
    const v3 c = cross(add(p[0], p[1], -1), add(p[2], p[1], -1));
    return !(dot(c, c) > 0);
}

// An axis with (next to) nothing in the plane.
inline bool axis_along_normal(const face_points& p, const valve_texture& tex) {
    const v3 n = normal_of(p);
    for (const v3& axis : {tex.u, tex.v}) {
        const v3 in_plane = add(axis, n, -dot(axis, n));
        if (std::sqrt(dot(in_plane, in_plane)) <= 1e-9 * std::sqrt(dot(axis, axis))) {
            return true;
        }
    }
    return false;
}

struct look_check {
    bool s_same, t_same;
};

// The rule for looking the same: in-plane gradients within 1e-4 of the
// larger source gradient, and s and t at the first point within 0.01 texel.
// The gradients come from differences along two unit steps in the plane.
inline look_check compare_looks(const face_points& p, const valve_texture& tex,
                                const standard_values& values, int base = -1) {
    const v3 n = normal_of(p);
    const v3 helper = std::fabs(n[0]) < 0.9 ? v3{1, 0, 0} : v3{0, 1, 0};
    const v3 e1 = unit(cross(n, helper));
    const v3 e2 = cross(n, e1);
    const v3 p0 = p[0];
    const texcoord src0 = valve_texcoord(tex, p0), std0 = standard_texcoord(p, values, p0, base);
    double src_grad[2][2], std_grad[2][2];
    for (int e = 0; e < 2; ++e) {
        const v3 q = add(p0, e == 0 ? e1 : e2);
        const texcoord src = valve_texcoord(tex, q), std = standard_texcoord(p, values, q, base);
        src_grad[0][e] = src.s - src0.s;
        src_grad[1][e] = src.t - src0.t;
        std_grad[0][e] = std.s - std0.s;
        std_grad[1][e] = std.t - std0.t;
    }
    const double tolerance = 1e-4 * std::fmax(std::hypot(src_grad[0][0], src_grad[0][1]),
                                              std::hypot(src_grad[1][0], src_grad[1][1]));
    auto close = [&](int c) {
        return std::hypot(src_grad[c][0] - std_grad[c][0], src_grad[c][1] - std_grad[c][1]) <=
               tolerance;
    };
    return {close(0) && std::fabs(src0.s - std0.s) <= 0.01,
            close(1) && std::fabs(src0.t - std0.t) <= 0.01};
}

inline bool looks_same(const face_points& p, const valve_texture& tex,
                       const standard_values& values, int base = -1) {
    const look_check look = compare_looks(p, tex, values, base);
    return look.s_same && look.t_same;
}

// How a face written with `values` compares with the source, as the notes
// tell it: looks the same for compilers of either precision, differs for
// both, or looks the same in double precision only (a 45-degree face whose
// base plane the single-precision compiler takes on other axes).
enum class verdict { same, differs, depends_on_compiler };
inline verdict verdict_of(const face_points& p, const valve_texture& tex,
                          const standard_values& values) {
    if (!looks_same(p, tex, values)) {
        return verdict::differs;
    }
    const int theirs = single_base(p);
    if (theirs / 2 != double_base(p) / 2 && !looks_same(p, tex, values, theirs)) {
        return verdict::depends_on_compiler;
    }
    return verdict::same;
}

} // namespace projection
