// Decimals of 16 to 19 significant digits with a fraction, as some editors
// write every double of a point in full ("727.8181818181829"): read, and
// recognised as the shortest text of their value, by exact integer
// arithmetic instead of the general conversions (fast_float, {fmt}), which
// take longer: on a map of such texts, reading them by fast_float costs the
// whole conversion about a tenth more, and {fmt}'s shortest text takes four
// times this check. Each answer is proven or not given.
#pragma once

#include "convert/number_parts.hpp"

namespace facefold {

// The correctly rounded magnitude of `n`'s value (no sign) when its digits
// are at most 19 and its last one stands for 10^-1 to 10^-27 (as in
// "727.8181818181829" or "4.371139006309477e-08"), the value normal; false
// where the comparison cannot decide it (the general routine does then),
// and for a value exactly halfway between two doubles.
bool long_decimal_magnitude(const number_parts& n, double& magnitude);

// Whether the digits of `n`, whose value `magnitude` is, are those that the
// shortest text of `magnitude` (std::to_chars) has: no decimal of fewer
// digits reads as it, and no other one of as many lies nearer to it. For
// the `n` that long_decimal_magnitude takes; false where it cannot be shown.
bool is_shortest_long_decimal(const number_parts& n, double magnitude);

} // namespace facefold
