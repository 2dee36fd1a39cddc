#include "convert/texture_fit.hpp"

#include "convert/digits.hpp"
#include "convert/fast_paths.hpp"
#include "convert/number_text.hpp"
#include "convert/plane_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace facefold {
namespace {

using namespace plane_geometry;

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

// sin_cos_degrees, for a rotation met before found in `turns`.
void remembered_sin_cos(double degrees, turn_memo& turns, double& s, double& c) {
    if (!fast_paths || degrees == 0) { // most faces are not turned
        sin_cos_degrees(degrees, s, c);
        return;
    }
    std::uint64_t bits = 0;
    std::memcpy(&bits, &degrees, sizeof bits);
    turn_memo::entry& e = turns.entries[(bits * 0x9E3779B97F4A7C15u) >> 58];
    std::uint64_t kept = 0;
    std::memcpy(&kept, &e.degrees, sizeof kept);
    if (kept != bits) {
        e.degrees = degrees;
        sin_cos_degrees(degrees, e.sine, e.cosine);
    }
    s = e.sine;
    c = e.cosine;
}

// What the plain alignment's look comes to apart from the face's position.
template <typename Base>
void plain_shape(vec normal, const Base& base, const axis_alignment& source,
                 const standard_alignment& plain, turn_memo& turns, alignment_shape& shape) {
    const source_axes want = source_axes_of(normal, source);
    store(want.u, shape.u);
    store(want.v, shape.v);
    store(want.s_gradient, shape.s_gradient);
    store(want.t_gradient, shape.t_gradient);
    const double s_length = length(want.s_gradient);
    const double t_length = length(want.t_gradient);
    shape.axis_along_normal = !has_in_plane_part(s_length, source.u_axis, source.u_scale) ||
                              !has_in_plane_part(t_length, source.v_axis, source.v_scale);
    shape.tolerance = gradient_tolerance(s_length, t_length);
    double s = 0;
    double c = 1;
    remembered_sin_cos(plain.rotation, turns, s, c);
    const standard_axes axes = standard_axes_of(normal, base, plain, s, c);
    std::copy(axes.at, axes.at + 4, shape.plain_axes);
    shape.plain_gradients_match = gradients_match(want.s_gradient, want.t_gradient, axes.s_gradient,
                                                  axes.t_gradient, shape.tolerance);
    shape.fitted = false;
    shape.outlook = alignment_shape::fit_outlook::not_foreseen;
}

// The rotation that turns the base plane's s axis onto the source's s,
// whose slopes along the base axes are `x_part` and `y_part`: in [0, 360),
// nine significant digits, as near the source's own rotation as the look
// allows.
double fit_rotation(double x_part, double y_part, const axis_alignment& source,
                    double source_rotation) {
    // Axes along the base axes, the usual case, turn by a quarter exactly.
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
    const bool tie = std::fabs(away - 90) < 1e-7;
    if (tie ? source.u_scale < 0 : away > 90) {
        rotation += 180;
    }
    rotation = degrees_in_turn(rotation);
    if (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270) {
        // In [0, 4): rounded without the call. Halfway cases, where the two
        // roundings differ, lie 45 degrees from either quarter.
        const double nearest_quarter = round_half_even(rotation / 90) * 90;
        if (std::fabs(rotation - nearest_quarter) < 1e-7) {
            rotation = nearest_quarter; // noise in the axes, not a real turn
        }
    }
    return degrees_in_turn(nine_digits(rotation));
}

// On the plane the k coordinate follows from the other two, so each texture
// coordinate is an affine function of (p[i], p[j]); these are its two
// slopes, for the axis over its scale.
template <typename Base>
void axis_slopes(vec normal, const Base& base, const double* axis, double scale, double& a,
                 double& b) {
    const int i = base.s_index;
    const int j = base.t_index;
    const int k = 3 - i - j;
    const double ratio = axis[k] / normal[k];
    a = (axis[i] - ratio * normal[i]) / effective_scale(scale);
    b = (axis[j] - ratio * normal[j]) / effective_scale(scale);
}

// The slopes of the source's two axes over their scales.
struct source_axes_slopes {
    double as, bs; // of u
    double at, bt; // of v
};
template <typename Base>
source_axes_slopes slopes_of(vec normal, const Base& base, const axis_alignment& source) {
    source_axes_slopes slopes{};
    axis_slopes(normal, base, source.u_axis, source.u_scale, slopes.as, slopes.bs);
    axis_slopes(normal, base, source.v_axis, source.v_scale, slopes.at, slopes.bt);
    return slopes;
}

// Whether the fit keeps the face, for the plain conversion's note, told
// without its trigonometry and roundings where they cannot change it.
//
// The fit turns the base s axis onto the source's s slopes (as, bs) and
// scales it to their length, so its s axis has exactly those slopes; its t
// axis is the source's t slopes (at, bt) without their part along s. Its
// rotation and scales rounded to nine digits, and the quarter turns
// snapped, move these by less than 3e-8 of their size, as long as t keeps
// a tenth of its length across s. So the fit's gradients are those of the
// ideal axes within that much, and where the looks-the-same rule is met or
// missed by more, the rounded fit meets or misses it alike. Its shifts are
// chosen to make the first point match; only their rounding to nine digits
// can undo that, which shifts_round_safely bounds per face.
template <typename Base>
void foresee_fit(vec normal, const Base& base, const source_axes_slopes& slopes,
                 alignment_shape& shape) {
    shape.outlook = alignment_shape::fit_outlook::unknown;
    const double as = slopes.as, bs = slopes.bs, at = slopes.at, bt = slopes.bt;
    const double s_length = std::sqrt(as * as + bs * bs);
    const double t_length = std::sqrt(at * at + bt * bt);
    if (!(s_length >= 1e-150 && s_length <= 1e150 && t_length >= 1e-150 && t_length <= 1e150)) {
        return;
    }
    const double c = as / s_length;
    const double s = bs / s_length;
    const double along = c * at + s * bt;
    const double across = -s * at + c * bt;
    if (!(std::fabs(across) >= 0.1 * t_length)) {
        return;
    }
    const double ty_i = at - along * c;
    const double ty_j = bt - along * s;
    double x[3] = {0, 0, 0};
    double y[3] = {0, 0, 0};
    x[base.s_index] = as;
    x[base.t_index] = bs;
    y[base.s_index] = ty_i;
    y[base.t_index] = ty_j;
    const vec source_s = point(shape.s_gradient);
    const vec source_t = point(shape.t_gradient);
    const double s_away = length(source_s - in_plane(point(x), normal));
    const double t_away = length(source_t - in_plane(point(y), normal));
    const double tolerance = shape.tolerance;
    const double slack = 1e-7 * (s_length + t_length);
    if (!std::isfinite(s_away + t_away + tolerance + slack)) {
        return;
    }
    if (s_away + slack < tolerance * (1 - 1e-9) && t_away + slack < tolerance * (1 - 1e-9)) {
        shape.outlook = alignment_shape::fit_outlook::keeps;
    } else if (s_away - slack > tolerance * (1 + 1e-9) || t_away - slack > tolerance * (1 + 1e-9)) {
        shape.outlook = alignment_shape::fit_outlook::sheared;
    }
    shape.ideal_slopes[0] = as;
    shape.ideal_slopes[1] = bs;
    shape.ideal_slopes[2] = ty_i;
    shape.ideal_slopes[3] = ty_j;
}

// For a shape whose fit keeps its look: true when the fit's shifts at `p0`,
// `s` and `t` the source's texture coordinates there, are so small that
// rounding them to nine digits keeps the first point within the rule's
// 0.01, with room for the difference between the ideal axes and the fit's.
template <typename Base>
bool shifts_round_safely(const alignment_shape& shape, vec p0, const Base& base, double s,
                         double t) {
    const double* const k = shape.ideal_slopes;
    const double pi = p0[base.s_index];
    const double pj = p0[base.t_index];
    const double x_terms = std::fabs(k[0] * pi) + std::fabs(k[1] * pj);
    const double y_terms = std::fabs(k[2] * pi) + std::fabs(k[3] * pj);
    const double u_shift = std::fabs(s - (k[0] * pi + k[1] * pj)) + 1e-7 * x_terms;
    const double v_shift = std::fabs(t - (k[2] * pi + k[3] * pj)) + 1e-7 * y_terms;
    // Shifts below 1e5 round by at most 5e-4, and terms below 1e9 leave
    // the sums within 1e-5 of their value.
    return u_shift <= 1e5 && v_shift <= 1e5 && x_terms <= 1e9 && y_terms <= 1e9 &&
           std::fabs(s) <= 1e9 && std::fabs(t) <= 1e9;
}

// The rotation and scales of the fit (see check_alignment), which depend on
// the plane's direction only; the shifts follow per face.
template <typename Base>
void fit_shape(vec normal, const Base& base, const axis_alignment& source, double source_rotation,
               turn_memo& turns, alignment_shape& shape) {
    const int i = base.s_index;
    const int j = base.t_index;
    const source_axes_slopes slopes = slopes_of(normal, base, source);
    const double as = slopes.as, bs = slopes.bs, at = slopes.at, bt = slopes.bt;
    // The standard s has slopes sx * (cos, sin) / u_scale and t has slopes
    // ty * (-sin, cos) / v_scale, with sx and ty the signs of the base axes.
    const double sx = base.s_axis[i];
    const double ty = base.t_axis[j];
    const double rotation = fit_rotation(sx * as, sx * bs, source, source_rotation);
    double s = 0, c = 1;
    remembered_sin_cos(rotation, turns, s, c);
    standard_alignment fit;
    fit.rotation = rotation;
    fit.u_scale = nine_digits(1 / (sx * (c * as + s * bs)));
    const double t_along = ty * (-s * at + c * bt);
    if (t_along != 0) {
        fit.v_scale = nine_digits(1 / t_along);
    } else {
        // t runs along s: no perpendicular part to keep, only its size.
        fit.v_scale = nine_digits(1 / std::hypot(at, bt));
    }
    store(turned(base.s_axis, base, s, c) * (1 / fit.u_scale), shape.fit_x);
    store(turned(base.t_axis, base, s, c) * (1 / fit.v_scale), shape.fit_y);
    shape.fit = {fit.rotation, fit.u_scale, fit.v_scale};
    shape.fit_finite =
        std::isfinite(fit.rotation) && std::isfinite(fit.u_scale) && std::isfinite(fit.v_scale);
    const standard_axes axes = standard_axes_of(normal, base, fit, s, c);
    std::copy(axes.at, axes.at + 4, shape.fit_axes);
    shape.fit_gradients_match = gradients_match(point(shape.s_gradient), point(shape.t_gradient),
                                                axes.s_gradient, axes.t_gradient, shape.tolerance);
    shape.fitted = true;
}

// The memo's place for a key: its bits mixed. Map values are mostly small,
// with all their bits at the top, so each word is folded before it is mixed
// and the place is taken from the top bits, where a product mixes best.
std::size_t slot_of(const double* key) {
    // Each word turned by its own amount, so that keys that hold the same
    // values in other places differ; one multiply spreads the bits. The
    // plain alignment's words, last, follow from the source's texts and
    // are left out of the place, not out of the key.
    constexpr int placed_words = alignment_memo::key_size - 3;
    std::uint64_t h = 0;
    for (int w = 0; w < placed_words; ++w) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, key + w, sizeof bits);
        const unsigned turn = static_cast<unsigned>(w) * 13 % 64;
        h ^= turn == 0 ? bits : bits << turn | bits >> (64 - turn);
    }
    h *= 0x9E3779B97F4A7C15u;
    return static_cast<std::size_t>((h ^ h >> 32) >> (64 - alignment_memo::most_slot_bits));
}

// Whether two keys hold the same bits, word by word.
bool same_words(const double* a, const double* b) {
    std::uint64_t differ = 0;
    for (int w = 0; w < alignment_memo::key_size; ++w) {
        std::uint64_t x = 0, y = 0;
        std::memcpy(&x, a + w, sizeof x);
        std::memcpy(&y, b + w, sizeof y);
        differ |= x ^ y;
    }
    return differ == 0;
}

// The shape of the face's plane direction, axes, scales and rotations:
// found in the memo, or worked out and kept there.
template <typename Base>
alignment_shape& remembered_shape(vec normal, const Base& base, const axis_alignment& source,
                                  const standard_alignment& plain, double source_rotation,
                                  alignment_memo& memo) {
    // A zero part of the normal is +0 in the key whichever way the plane
    // was turned, so that the planes facing each other share it.
    const double key[alignment_memo::key_size] = {
        normal[0] + 0.0,  normal[1] + 0.0,  normal[2] + 0.0,  source.u_axis[0], source.u_axis[1],
        source.u_axis[2], source.v_axis[0], source.v_axis[1], source.v_axis[2], source.u_scale,
        source.v_scale,   source_rotation,  plain.rotation,   plain.u_scale,    plain.v_scale};
    // Without the fast paths every face is worked out by itself, in one slot.
    if (!memo.entries) {
        // Only whether a slot is used is set: the rest of a slot is read,
        // and its memory touched, only once it is.
        const int bits = fast_paths ? std::min(memo.slot_bits, alignment_memo::most_slot_bits) : 0;
        const std::size_t slots = std::size_t{1} << (bits < 0 ? 0 : bits);
        memo.slot_mask = slots - 1;
        memo.entries.reset(new alignment_memo::entry[slots]);
        memo.used.reset(new bool[slots]());
    }
    const std::size_t slot = slot_of(key) & memo.slot_mask;
    alignment_memo::entry& entry = memo.entries[slot];
    if (!fast_paths || !memo.used[slot] || !same_words(entry.key, key)) {
        std::memcpy(entry.key, key, sizeof key);
        memo.used[slot] = true;
        plain_shape(normal, base, source, plain, memo.turns, entry.shape);
    }
    return entry.shape;
}

// The fit's shifts for a face whose first point is `p0`, where the source
// gives the texture coordinates `s` and `t`, and whether the fit keeps the
// face; its rotation and scales come from the shape, which holds them.
template <bool fit_numbers, typename Base>
void fit_face(const alignment_shape& shape, vec p0, const Base& base, double s, double t,
              const axis_alignment& source, double source_rotation, alignment_fit& result) {
    standard_alignment& fit = result.alignment;
    fit.rotation = shape.fit.rotation;
    fit.u_scale = shape.fit.u_scale;
    fit.v_scale = shape.fit.v_scale;
    if (!fit_numbers && !shape.fit_gradients_match) {
        return; // sheared: no shifts make it exact
    }
    const double u_offset = s - dot(p0, point(shape.fit_x));
    const double v_offset = t - dot(p0, point(shape.fit_y));
    if (fast_paths && shape.fit_finite) {
        // Mostly the shifts before their rounding tell whether the fit
        // keeps the face. They come back unrounded then, which saves
        // rounding them twice: the text written of them is the one of their
        // rounding, and below 1e15 their rounding is finite.
        const int s_match = match_before_rounding(s, shape.fit_axes, p0, base, u_offset);
        const int t_match = match_before_rounding(t, shape.fit_axes + 2, p0, base, v_offset);
        if (s_match >= 0 && t_match >= 0) {
            fit.u_offset = u_offset;
            fit.v_offset = v_offset;
            result.exact = shape.fit_gradients_match && s_match == 1 && t_match == 1;
            return;
        }
    }
    fit.u_offset = nine_digits(u_offset);
    fit.v_offset = nine_digits(v_offset);
    if (!(std::isfinite(fit.u_offset) && std::isfinite(fit.v_offset) && shape.fit_finite)) {
        // Absurd points (1e93, say) leave no finite fit: the face keeps its
        // own numbers.
        fit = {source.u_offset, source.v_offset, source_rotation, source.u_scale, source.v_scale};
        return;
    }
    result.exact = shape.fit_gradients_match &&
                   coordinates_match(s, t, standard_s(shape.fit_axes, p0, base, fit.u_offset),
                                     standard_t(shape.fit_axes, p0, base, fit.v_offset));
}

// Sets a face apart from those whose look is kept, with its own numbers
// to write: no fit shows it alike for every compiler.
void set_apart(alignment_check& check, not_kept why, const axis_alignment& source,
               double source_rotation) {
    check.look = face_look::different;
    check.why = why;
    check.fit.exact = false;
    check.fit.alignment = {source.u_offset, source.v_offset, source_rotation, source.u_scale,
                           source.v_scale};
}

// The look of the plain alignment and, where it differs, the fit, on the
// base plane of `base`, into `check` as it is made; true where the look is
// kept (the same, or an exact fit).
template <bool fit_numbers, typename Base>
FACEFOLD_ALWAYS_INLINE bool
look_against_memo(const double points[9], vec normal, const Base& base,
                  const axis_alignment& source, const standard_alignment& plain,
                  double source_rotation, alignment_memo& memo, alignment_check& check) {
    alignment_shape& shape = remembered_shape(normal, base, source, plain, source_rotation, memo);
    if (shape.axis_along_normal) {
        set_apart(check, not_kept::axis_along_normal, source, source_rotation);
        return false;
    }
    const vec p0 = point(points);
    const double s = dot(p0, point(shape.u)) + source.u_offset;
    const double t = dot(p0, point(shape.v)) + source.v_offset;
    if (shape.plain_gradients_match &&
        coordinates_match(s, t, standard_s(shape.plain_axes, p0, base, plain.u_offset),
                          standard_t(shape.plain_axes, p0, base, plain.v_offset))) {
        return true;
    }

    check.look = face_look::different;
    if (fast_paths && !fit_numbers && !shape.fitted) {
        // Only whether the fit keeps the face is asked: mostly told without
        // working the fit out.
        if (shape.outlook == alignment_shape::fit_outlook::not_foreseen) {
            foresee_fit(normal, base, slopes_of(normal, base, source), shape);
        }
        if (shape.outlook == alignment_shape::fit_outlook::sheared) {
            return false;
        }
        if (shape.outlook == alignment_shape::fit_outlook::keeps &&
            shifts_round_safely(shape, p0, base, s, t)) {
            check.fit.exact = true;
            return true;
        }
    }
    if (!shape.fitted) {
        fit_shape(normal, base, source, source_rotation, memo.turns, shape);
    }
    fit_face<fit_numbers>(shape, p0, base, s, t, source, source_rotation, check.fit);
    return check.fit.exact;
}

// Whether `written` shows the texture as `source` does on the plane of
// `points` (`normal`, either way) when a compiler takes its axes from
// `base`: the looks-the-same rule worked out afresh, for the few faces
// whose base plane depends on the compiler.
bool looks_same_on(const base_plane& base, vec normal, const double points[9],
                   const axis_alignment& source, const standard_alignment& written) {
    const source_axes want = source_axes_of(normal, source);
    const double tolerance = gradient_tolerance(length(want.s_gradient), length(want.t_gradient));
    double s = 0;
    double c = 1;
    sin_cos_degrees(written.rotation, s, c);
    const standard_axes axes = standard_axes_of(normal, base, written, s, c);
    const vec p0 = point(points);
    return gradients_match(want.s_gradient, want.t_gradient, axes.s_gradient, axes.t_gradient,
                           tolerance) &&
           coordinates_match(dot(p0, want.u) + source.u_offset, dot(p0, want.v) + source.v_offset,
                             standard_s(axes.at, p0, base, written.u_offset),
                             standard_t(axes.at, p0, base, written.v_offset));
}

// For a face whose look on `base` is kept (the same, or an exact fit) and
// whose base plane may be chosen otherwise in single precision, from the
// points' `cross` product worked out so: whether the alignment written
// looks different on the base plane chosen there.
template <bool fit_numbers, typename Base>
FACEFOLD_NOINLINE bool
depends_on_compiler(const alignment_check& check, single_cross cross, const double points[9],
                    vec normal, const Base& base, const axis_alignment& source,
                    const standard_alignment& plain, double source_rotation, alignment_memo& memo) {
    const base_plane& theirs = single_precision_base_plane(cross);
    if (theirs.s_index == base.s_index && theirs.t_index == base.t_index) {
        return false; // the same axes, for the plane or its opposite
    }
    standard_alignment written = plain;
    if (check.look == face_look::same && fit_numbers) {
        written = {source.u_offset, source.v_offset, source_rotation, source.u_scale,
                   source.v_scale};
    } else if (check.look == face_look::different) {
        alignment_check fitted;
        if (!fit_numbers) {
            look_against_memo<true>(points, normal, base, source, plain, source_rotation, memo,
                                    fitted);
        }
        written = (fit_numbers ? check : fitted).fit.alignment;
        written.u_offset = nine_digits(written.u_offset); // as they are written
        written.v_offset = nine_digits(written.v_offset);
    }
    return !looks_same_on(theirs, normal, points, source, written);
}

// depends_on_compiler for the usual face on a plane that is not along an
// axis, which looks the same with its own numbers, `plain`.
FACEFOLD_NOINLINE bool usual_face_depends_on_compiler(const double points[9], vec normal,
                                                      const base_plane& base,
                                                      const axis_alignment& source,
                                                      const standard_alignment& plain) {
    const single_cross theirs = single_precision_cross(points);
    return !same_axes_in_single_precision(theirs, base) &&
           !looks_same_on(single_precision_base_plane(theirs), normal, points, source, plain);
}

// The rest of check_alignment, for a face that is not the usual one: kept out
// of line, so that the usual face does not pay for preparing it.
// `along_axis`: whether the points' cross product runs along an axis.
template <bool fit_numbers, typename Base>
#if defined(__GNUC__)
__attribute__((noinline, flatten))
#endif
alignment_check
check_against_memo(const double points[9], vec normal, const Base& base,
                   const axis_alignment& source, const standard_alignment& plain,
                   double source_rotation, alignment_memo& memo, bool along_axis) {
    alignment_check check;
    const bool kept = look_against_memo<fit_numbers>(points, normal, base, source, plain,
                                                     source_rotation, memo, check);
    // A cross product along an axis has two parts that are exactly 0: two
    // edges without a part along that axis, in single precision too, so the
    // compiler's normal lies along the same axis (or it has none at all,
    // where even the third part vanishes, and the compiler says so).
    if (kept && !along_axis) {
        const single_cross theirs = single_precision_cross(points);
        if (!same_axes_in_single_precision(theirs, base) &&
            depends_on_compiler<fit_numbers>(check, theirs, points, normal, base, source, plain,
                                             source_rotation, memo)) {
            if (check.look == face_look::same) {
                set_apart(check, not_kept::plain_depends_on_compiler, source, source_rotation);
            } else {
                check.fit.exact = false;
                check.why = not_kept::fit_depends_on_compiler;
            }
        }
    }
    return check;
}

} // namespace

alignment_check check_alignment(const double points[9], const plane_cross& cross, bool own_numbers,
                                const axis_alignment& source, const standard_alignment& plain,
                                double source_rotation, alignment_memo& memo, bool fit_numbers) {
    alignment_check check;
    vec normal{};
    bool along_axis = false;
    if (!plane_normal(cross, normal, along_axis)) {
        check.look = face_look::no_plane;
        return check;
    }
    const base_plane& base = base_plane_for(normal);
    // The usual face: axes, scales and shifts just as the standard ones, so
    // nothing to compare (the base axes always have a part in the plane);
    // only a compiler's rounding may choose another base plane for it, where
    // the plane is not along an axis (see check_against_memo).
    if (fast_paths && own_numbers && point(source.u_axis) == base.s_axis &&
        point(source.v_axis) == base.t_axis) {
        if (!along_axis && usual_face_depends_on_compiler(points, normal, base, source, plain)) {
            set_apart(check, not_kept::plain_depends_on_compiler, source, source_rotation);
        }
        return check;
    }

    const int base_index = static_cast<int>(&base - base_planes);
    // A plane and its opposite have one shape: the projections onto the
    // plane and the slopes along it take the normal twice, so its sign
    // cancels exactly, and both lie on the same pair of base planes. With the
    // memo the shape is worked out, and kept, for the one facing along the
    // pair's positive axis, which the odd planes face away from; without it
    // each face keeps its own normal, which holds the two to the same bytes.
    const vec facing = !fast_paths || base_index % 2 == 0 ? normal : normal * -1.0;
    const auto check_with = [&](auto axes) {
        return fit_numbers ? check_against_memo<true>(points, facing, axes, source, plain,
                                                      source_rotation, memo, along_axis)
                           : check_against_memo<false>(points, facing, axes, source, plain,
                                                       source_rotation, memo, along_axis);
    };
    switch (base_index / 2) {
    case 0:
        return check_with(base_axes<0, 1>());
    case 1:
        return check_with(base_axes<1, 2>());
    default:
        return check_with(base_axes<0, 2>());
    }
}

int other_single_precision_base(const double points[9], int base) {
    const base_plane& ours = base_planes[base];
    const single_cross theirs = single_precision_cross(points);
    if (same_axes_in_single_precision(theirs, ours)) {
        return -1;
    }
    const base_plane& their_base = single_precision_base_plane(theirs);
    if (their_base.s_index == ours.s_index && their_base.t_index == ours.t_index) {
        return -1;
    }
    return static_cast<int>(&their_base - base_planes);
}

bool looks_same_on_base(int base, const double points[9], const double normal[3],
                        const axis_alignment& shown, const standard_alignment& standard) {
    return looks_same_on(base_planes[base], vec{{normal[0], normal[1], normal[2]}}, points, shown,
                         standard);
}

} // namespace facefold
