// Texture projection of a brush face, as compilers of both formats compute
// it, and the standard alignment that reproduces a Worldcraft 3.3 one. Pure
// geometry in double precision, no I/O.
#pragma once

#include <cstddef>
#include <memory>

namespace facefold {

// A face's texture as the Worldcraft 3.3 form gives it:
// s = dot(p, u_axis) / u_scale + u_offset, and t likewise with v.
struct axis_alignment {
    double u_axis[3] = {};
    double u_offset = 0;
    double v_axis[3] = {};
    double v_offset = 0;
    double u_scale = 1;
    double v_scale = 1;
};

// A face's texture as the standard form gives it: the axes come from the
// face's plane, turned by `rotation` degrees.
struct standard_alignment {
    double u_offset = 0;
    double v_offset = 0;
    double rotation = 0;
    double u_scale = 1;
    double v_scale = 1;
};

enum class face_look : unsigned char {
    same,      // the standard alignment shows the texture as the axes do
    different, // it does not, or not for every compiler: see `fit` and `why`
    no_plane,  // collinear points: no compiler gives the face a plane
};

struct alignment_fit {
    standard_alignment alignment;
    bool exact = false; // false: see alignment_check::why
};

// Why a face that looks different gets no exact fit.
enum class not_kept : unsigned char {
    sheared, // the fit keeps s exactly and t as near as it can
    // An axis has no part in the plane: the texture is one stripe smeared
    // across the face, which no standard alignment shows.
    axis_along_normal,
    // On a 45-degree face, the base plane that a compiler working in single
    // precision chooses lies on other axes than the one chosen here, and
    // there the fit, exact here, looks different...
    fit_depends_on_compiler,
    // ... or the plain alignment, which looks the same here.
    plain_depends_on_compiler,
};

struct alignment_check {
    face_look look = face_look::same;
    not_kept why = not_kept::sheared; // where the look is different and the fit not exact
    // Where the look is different: the fit, or the face's own numbers (not
    // exact) where no fit is made (an axis along the normal, the plain
    // alignment depending on the compiler).
    alignment_fit fit;
};

// What a face's look and fit come to apart from where the face lies: the
// same for every face with the same plane direction, axes, scales and
// rotations. Filled by check_alignment, which sets each part before it reads
// it: the memo's slots are made without a constructor to run.
struct alignment_shape {
    bool axis_along_normal;
    double u[3], v[3];                   // the source's axes over their scales
    double s_gradient[3], t_gradient[3]; // and the gradients they give on the plane
    double tolerance;     // how far from these the looks-the-same rule lets gradients lie
    double plain_axes[4]; // the plain alignment's axes at the base plane's indices
    bool plain_gradients_match;
    bool fitted; // the fit's part below is known
    struct {
        double rotation, u_scale, v_scale;
    } fit;                     // its rotation and scales
    double fit_x[3], fit_y[3]; // its turned axes over its scales
    double fit_axes[4];
    bool fit_finite;
    bool fit_gradients_match;
    // Without --keep-alignment, whether the fit would keep the face, told
    // without working the fit out where that is sure; the slopes along the
    // base plane's indices of its two axes (their ideal, unrounded form).
    enum class fit_outlook { not_foreseen, unknown, keeps, sheared };
    fit_outlook outlook;
    double ideal_slopes[4];
};

// Sines and cosines of the rotations met before, by the rotation's bits: a
// map uses a handful of rotations, and its fits a few dozen more.
struct turn_memo {
    static constexpr int slots = 64;
    struct entry {
        double degrees = 0;
        double sine = 0;
        double cosine = 1; // of 0 degrees, which every slot holds at first
    };
    entry entries[slots];
};

// The shapes of faces met before, so that faces alike in all but their
// place share the work; a pass keeps one for all its faces.
struct alignment_memo {
    turn_memo turns;
    static constexpr int key_size = 15;
    static constexpr int most_slot_bits = 12;
    // 2^slot_bits slots, taken at the first face: 4096 (1.7 MB), of which a
    // map touches only those it uses; a test gives fewer, so that faces meet
    // in one slot.
    int slot_bits = most_slot_bits;
    struct entry {
        double key[key_size];
        alignment_shape shape;
    };
    std::size_t slot_mask = 0;
    std::unique_ptr<entry[]> entries;
    std::unique_ptr<bool[]> used; // whether each slot holds a shape
};

// No rotation, and the source's own scales and shifts.
inline bool writes_own_numbers(const axis_alignment& source, const standard_alignment& plain) {
    return plain.rotation == 0 && plain.u_scale == source.u_scale &&
           plain.v_scale == source.v_scale && plain.u_offset == source.u_offset &&
           plain.v_offset == source.v_offset;
}

// The cross product (p0 - p1) x (p2 - p1) of a face's three points: along the
// plane's normal, of any length. Worked out once per face, for the usual
// face's test and for the check.
struct plane_cross {
    double c[3];
};
inline plane_cross cross_of(const double points[9]) {
    const double a[3] = {points[0] - points[3], points[1] - points[4], points[2] - points[5]};
    const double b[3] = {points[6] - points[3], points[7] - points[4], points[8] - points[5]};
    return {{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}};
}

// The usual face, which check_alignment finds the same at once: a plane
// along two of the world's axes (`cross` along the third, neither so small
// nor so large that its square leaves the range), the base plane's own axes,
// and `own_numbers` (writes_own_numbers). Small enough to be inlined where
// most faces are such.
inline bool is_usual_face(const plane_cross& cross, const axis_alignment& source,
                          bool own_numbers) {
    if (!own_numbers) {
        return false;
    }
    const double* const c = cross.c;
    const auto along = [](double part) {
        const double magnitude = part < 0 ? -part : part;
        return magnitude > 1e-150 && magnitude < 1e150;
    };
    // The base planes' axes depend on the axis the normal runs along, not on
    // its sign: s and t along y and -z for x, x and -z for y, x and -y for z.
    const double* u = source.u_axis;
    const double* v = source.v_axis;
    if (c[0] == 0 && c[1] == 0 && along(c[2])) {
        return u[0] == 1 && u[1] == 0 && u[2] == 0 && v[0] == 0 && v[1] == -1 && v[2] == 0;
    }
    if (c[1] == 0 && c[2] == 0 && along(c[0])) {
        return u[0] == 0 && u[1] == 1 && u[2] == 0 && v[0] == 0 && v[1] == 0 && v[2] == -1;
    }
    if (c[0] == 0 && c[2] == 0 && along(c[1])) {
        return u[0] == 1 && u[1] == 0 && u[2] == 0 && v[0] == 0 && v[1] == 0 && v[2] == -1;
    }
    return false;
}

// Compares the look of `plain` on the plane through `points` (three points,
// x y z each) with that of `source`, by the tolerances of the looks-the-same
// rule. Where they differ, also fits the standard alignment closest to
// `source`: what write_nine_digits writes of its values, which come back as
// nine_digits rounds them (the shifts may come back unrounded, which writes
// alike), rotation in [0, 360) and as near to `source_rotation` as the look
// allows.
// When the source's projected axes are not perpendicular, s is kept and t
// runs perpendicular to it with the source's t scale along that direction.
// Where no finite fit exists (absurd points), the face's own values come
// back, not exact. Without `fit_numbers` only whether a fit would be exact
// is asked for: a fit whose gradients cannot match comes back not exact,
// its shifts not worked out, and the shifts of any other fit may come back
// unrounded or not worked out.
// A face kept here (the look the same, or an exact fit) comes back as one
// that looks different, not exact, where the base plane that a compiler
// working in single precision chooses for the points lies on other axes
// than the one chosen here (45-degree faces) and the alignment written looks
// different there: `plain` where the look is the same (with `fit_numbers`,
// the face's own numbers, which the option writes then), the fit otherwise.
// Such a face, and a face with an axis along its normal, says why in `why`;
// the fit of either, where none is made, holds the face's own numbers.
// `cross` and `own_numbers` are what cross_of and writes_own_numbers give.
alignment_check check_alignment(const double points[9], const plane_cross& cross, bool own_numbers,
                                const axis_alignment& source, const standard_alignment& plain,
                                double source_rotation, alignment_memo& memo,
                                bool fit_numbers = true);

// Whether the standard alignment `standard` of the face through `points`,
// shown on the base plane chosen in double precision as `shown` shows it,
// looks different under a compiler that chooses the base plane in single
// precision (id's own): a 45-degree face whose plane it rounds to another
// base plane. `cross` is what cross_of gives.
bool depends_on_single_precision(const double points[9], const plane_cross& cross,
                                 const axis_alignment& shown, const standard_alignment& standard);

} // namespace facefold
