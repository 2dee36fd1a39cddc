// Texture projection of a brush face, as compilers of both formats compute
// it, and the standard alignment that reproduces a Worldcraft 3.3 one. Pure
// geometry in double precision, no I/O.
#pragma once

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

enum class face_look {
    same,       // the standard alignment shows the texture as the axes do
    different,  // it does not
    degenerate, // collinear points, or an axis with no part in the plane
};

struct alignment_fit {
    standard_alignment alignment;
    bool exact = false; // false: the axes are sheared, only s is kept exactly
};

struct alignment_check {
    face_look look = face_look::same;
    alignment_fit fit; // when the look is different
};

// Compares the look of `plain` on the plane through `points` (three points,
// x y z each) with that of `source`, by the tolerances of the looks-the-same
// rule. Where they differ, also fits the standard alignment closest to
// `source`: every value as the text writer rounds it (`nine_digits`),
// rotation in [0, 360) and as near to `source_rotation` as the look allows.
// When the source's projected axes are not perpendicular, s is kept and t
// runs perpendicular to it with the source's t scale along that direction.
// Where no finite fit exists (absurd points), the face's own values come
// back, not exact.
alignment_check check_alignment(const double points[9], const axis_alignment& source,
                                const standard_alignment& plain, double source_rotation);

} // namespace facefold
