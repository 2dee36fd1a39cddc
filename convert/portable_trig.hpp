// Sine and cosine alike on every platform. The C libraries' differ in their
// last bits, and some by far more near the quarter turns, where a turned
// axis has parts such as 6.123234e-17; the axes written carry nine digits
// of them, and a map must convert to the same bytes everywhere.
#pragma once

namespace facefold {

// The sine and cosine of `x` radians, within an ulp of the true values,
// worked out by the same operations on every machine. For finite `x`.
void sin_cos_radians(double x, double& s, double& c);

} // namespace facefold
