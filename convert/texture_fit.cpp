#include "convert/texture_fit.hpp"

#include "convert/number_text.hpp"

#include <cmath>

namespace facefold {
namespace {

struct vec {
    double x, y, z;
    double operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
};

bool operator==(vec a, vec b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
vec operator-(vec a, vec b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
vec operator*(vec a, double k) {
    return {a.x * k, a.y * k, a.z * k};
}
double dot(vec a, vec b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
vec cross(vec a, vec b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double length(vec a) {
    return std::sqrt(dot(a, a));
}

vec point(const double* p) {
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
constexpr base_plane base_planes[6] = {
    {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}, 0, 1},  // floor
    {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}, 0, 1}, // ceiling
    {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}, 1, 2},  // west wall
    {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}, 1, 2}, // east wall
    {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}, 0, 2},  // south wall
    {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}, 0, 2}, // north wall
};

// The first of the base planes that faces most nearly the way `normal` does.
// Its dot products with the six normals are z, -z, x, -x, y, -y; ties go to
// the earlier plane.
const base_plane& base_plane_for(vec normal) {
    int best = 0;
    double best_dot = normal.z;
    const double dots[6] = {normal.z, -normal.z, normal.x, -normal.x, normal.y, -normal.y};
    for (int i = 1; i < 6; ++i) {
        if (dots[i] > best_dot) {
            best = i;
            best_dot = dots[i];
        }
    }
    return base_planes[best];
}

// The unit normal from the points as written; false when they are collinear.
bool plane_normal(const double points[9], vec& normal) {
    const vec p1 = point(points + 3);
    const vec c = cross(point(points) - p1, point(points + 6) - p1);
    const double l = length(c);
    if (!(l > 0) || !std::isfinite(l)) {
        return false;
    }
    normal = c * (1 / l);
    return true;
}

double effective_scale(double scale) {
    return scale == 0 ? 1 : scale;
}

// Compilers use exact values at the quarter turns.
void sin_cos_degrees(double degrees, double& s, double& c) {
    if (degrees == 0) {
        s = 0, c = 1;
    } else if (degrees == 90) {
        s = 1, c = 0;
    } else if (degrees == 180) {
        s = 0, c = -1;
    } else if (degrees == 270) {
        s = -1, c = 0;
    } else {
        const double radians = degrees * (3.14159265358979323846 / 180);
        s = std::sin(radians);
        c = std::cos(radians);
    }
}

vec turned(vec v, const base_plane& base, double s, double c) {
    double out[3] = {v.x, v.y, v.z};
    const double vi = v[base.s_index];
    const double vj = v[base.t_index];
    out[base.s_index] = c * vi - s * vj;
    out[base.t_index] = s * vi + c * vj;
    return {out[0], out[1], out[2]};
}

// The texture gradient along the plane, and the texture coordinate at the
// plane's first point, for s and for t.
struct projection {
    vec s_gradient, t_gradient;
    double s_at_p0, t_at_p0;
};

vec in_plane(vec v, vec normal) {
    return v - normal * dot(v, normal);
}

projection source_projection(vec p0, vec normal, const axis_alignment& a) {
    const vec u = point(a.u_axis) * (1 / effective_scale(a.u_scale));
    const vec v = point(a.v_axis) * (1 / effective_scale(a.v_scale));
    return {in_plane(u, normal), in_plane(v, normal), dot(p0, u) + a.u_offset,
            dot(p0, v) + a.v_offset};
}

projection standard_projection(vec p0, vec normal, const base_plane& base,
                               const standard_alignment& a) {
    double s = 0;
    double c = 1;
    sin_cos_degrees(a.rotation, s, c);
    // The turned axes have parts only at the two indices of the base axes:
    // x = (c, s) and y = (-s, c) there, times the axes' signs.
    const int i = base.s_index;
    const int j = base.t_index;
    const double sx = base.s_axis[i] / effective_scale(a.u_scale);
    const double ty = base.t_axis[j] / effective_scale(a.v_scale);
    double x[3] = {0, 0, 0};
    double y[3] = {0, 0, 0};
    x[i] = c * sx;
    x[j] = s * sx;
    y[i] = -s * ty;
    y[j] = c * ty;
    const double n[3] = {normal.x, normal.y, normal.z};
    const double p[3] = {p0.x, p0.y, p0.z};
    const double xn = x[i] * n[i] + x[j] * n[j];
    const double yn = y[i] * n[i] + y[j] * n[j];
    return {{x[0] - n[0] * xn, x[1] - n[1] * xn, x[2] - n[2] * xn},
            {y[0] - n[0] * yn, y[1] - n[1] * yn, y[2] - n[2] * yn},
            x[i] * p[i] + x[j] * p[j] + a.u_offset,
            y[i] * p[i] + y[j] * p[j] + a.v_offset};
}

bool looks_same(const projection& source, const projection& standard) {
    const double tolerance = 1e-4 * std::fmax(length(source.s_gradient), length(source.t_gradient));
    return length(source.s_gradient - standard.s_gradient) <= tolerance &&
           length(source.t_gradient - standard.t_gradient) <= tolerance &&
           std::fabs(source.s_at_p0 - standard.s_at_p0) <= 0.01 &&
           std::fabs(source.t_at_p0 - standard.t_at_p0) <= 0.01;
}

// An axis whose in-plane part vanishes against its own length projects
// every point of the face to one texel column.
bool has_in_plane_part(vec gradient, const double* axis, double scale) {
    return length(gradient) > 1e-12 * length(point(axis)) / std::fabs(effective_scale(scale));
}

double degrees_in_turn(double degrees) {
    if (degrees >= 0 && degrees < 360) {
        return degrees; // what fmod gives, without the call
    }
    double r = std::fmod(degrees, 360.0);
    if (r < 0) {
        r += 360;
    }
    return r >= 360 ? 0 : r;
}

// The face's plane as both projections see it.
struct face_frame {
    vec p0;
    vec normal;
    const base_plane* base;
};

// The look of `standard` against that of `source`; `want` gets the source's
// projection wherever the look had to be compared.
face_look compare(const face_frame& frame, const axis_alignment& source,
                  const standard_alignment& standard, projection& want) {
    // The usual face: axes, scales and shifts just as the standard ones, so
    // nothing to compare (the base axes always have a part in the plane).
    const base_plane& base = *frame.base;
    if (standard.rotation == 0 && standard.u_scale == source.u_scale &&
        standard.v_scale == source.v_scale && standard.u_offset == source.u_offset &&
        standard.v_offset == source.v_offset && point(source.u_axis) == base.s_axis &&
        point(source.v_axis) == base.t_axis) {
        return face_look::same;
    }
    want = source_projection(frame.p0, frame.normal, source);
    if (!has_in_plane_part(want.s_gradient, source.u_axis, source.u_scale) ||
        !has_in_plane_part(want.t_gradient, source.v_axis, source.v_scale)) {
        return face_look::degenerate;
    }
    return looks_same(want, standard_projection(frame.p0, frame.normal, base, standard))
               ? face_look::same
               : face_look::different;
}

// |x| for |x| <= 180, as remainder(x, 360) gives it, without the call.
double remainder_of_turn(double x) {
    return std::fabs(x) <= 180 ? x : std::remainder(x, 360.0);
}

alignment_fit fit(const face_frame& frame, const projection& want, const axis_alignment& source,
                  double source_rotation) {
    alignment_fit fit;
    const vec normal = frame.normal;
    const base_plane& base = *frame.base;
    const int i = base.s_index;
    const int j = base.t_index;
    const int k = 3 - i - j;
    // On the plane the k coordinate follows from the other two, so each
    // texture coordinate is an affine function of (p[i], p[j]); these are
    // its two slopes.
    auto slopes = [&](const double* axis, double scale, double& a, double& b) {
        const double ratio = axis[k] / normal[k];
        a = (axis[i] - ratio * normal[i]) / effective_scale(scale);
        b = (axis[j] - ratio * normal[j]) / effective_scale(scale);
    };
    double as = 0, bs = 0, at = 0, bt = 0;
    slopes(source.u_axis, source.u_scale, as, bs);
    slopes(source.v_axis, source.v_scale, at, bt);
    // The standard s has slopes sx * (cos, sin) / u_scale and t has slopes
    // ty * (-sin, cos) / v_scale, with sx and ty the signs of the base axes.
    const double sx = base.s_axis[i];
    const double ty = base.t_axis[j];
    // Axes along the base axes, the usual case, turn by a quarter exactly.
    const double y_part = sx * bs;
    const double x_part = sx * as;
    double rotation = 0;
    if (y_part == 0 && x_part > 0) {
        rotation = 0;
    } else if (y_part == 0 && x_part < 0) {
        rotation = 180;
    } else if (x_part == 0 && y_part > 0) {
        rotation = 90;
    } else if (x_part == 0 && y_part < 0) {
        rotation = -90;
    } else {
        rotation = std::atan2(y_part, x_part) * (180 / 3.14159265358979323846);
    }
    // Two turns give s its direction: this one with a positive u scale and
    // the opposite one with a negative u scale, which mirrors. Take the one
    // nearer the face's own rotation, so that a mirrored texture keeps its
    // rotation and shows as a negative scale.
    const double away = std::fabs(remainder_of_turn(rotation - source_rotation));
    if (away > 90 || (away == 90 && source.u_scale < 0)) {
        rotation += 180;
    }
    rotation = degrees_in_turn(rotation);
    const double nearest_quarter = std::round(rotation / 90) * 90;
    if (std::fabs(rotation - nearest_quarter) < 1e-7) {
        rotation = nearest_quarter; // noise in the axes, not a real turn
    }
    rotation = degrees_in_turn(nine_digits(rotation));

    double s = 0, c = 1;
    sin_cos_degrees(rotation, s, c);
    standard_alignment& out = fit.alignment;
    out.rotation = rotation;
    out.u_scale = nine_digits(1 / (sx * (c * as + s * bs)));
    const double t_along = ty * (-s * at + c * bt);
    if (t_along != 0) {
        out.v_scale = nine_digits(1 / t_along);
    } else {
        // t runs along s: no perpendicular part to keep, only its size.
        out.v_scale = nine_digits(1 / std::hypot(at, bt));
    }
    const vec p0 = frame.p0;
    const vec x = turned(base.s_axis, base, s, c) * (1 / out.u_scale);
    const vec y = turned(base.t_axis, base, s, c) * (1 / out.v_scale);
    out.u_offset = nine_digits(want.s_at_p0 - dot(p0, x));
    out.v_offset = nine_digits(want.t_at_p0 - dot(p0, y));
    if (!(std::isfinite(out.u_offset) && std::isfinite(out.v_offset) &&
          std::isfinite(out.rotation) && std::isfinite(out.u_scale) &&
          std::isfinite(out.v_scale))) {
        // Absurd points (1e93, say) leave no finite fit: the face keeps its
        // own numbers.
        fit.alignment = {source.u_offset, source.v_offset, source_rotation, source.u_scale,
                         source.v_scale};
        return fit;
    }
    fit.exact = looks_same(want, standard_projection(p0, normal, base, out));
    return fit;
}

} // namespace

alignment_check check_alignment(const double points[9], const axis_alignment& source,
                                const standard_alignment& plain, double source_rotation) {
    alignment_check check;
    face_frame frame{point(points), {}, nullptr};
    if (!plane_normal(points, frame.normal)) {
        check.look = face_look::degenerate;
        return check;
    }
    frame.base = &base_plane_for(frame.normal);
    projection want{};
    check.look = compare(frame, source, plain, want);
    if (check.look == face_look::different) {
        check.fit = fit(frame, want, source, source_rotation);
    }
    return check;
}

} // namespace facefold
