// What the tests hold the library's numbers against: the general routines
// behind the fast ways, the exact comparison of the long decimals, and
// readers of a number in bounded text put together from the library's own
// steps, as the readers in the block put them: a scan, then number_value.
#pragma once

#include "convert/long_decimal.hpp"
#include "convert/number_exact.hpp"
#include "convert/number_parts.hpp"
#include "convert/number_text.hpp"

#include <cstdint>

namespace facefold {

// In long_decimal.cpp: the sign of m x 10^-q - magnitude, exactly, or 2
// where its arithmetic cannot hold it.
int compare_decimal(std::uint64_t m, int q, double magnitude);

// The number at `first` in [first, last), scanned into `parts` and valued
// by number_value, with the float beside the double where `single` is
// given. On ok, `first` moves past it.
template <typename... Single>
number_status read_bounded(const char*& first, const char* last, number_parts& parts, double& value,
                           Single&... single) {
    parts = scan_parts(first, last);
    if (parts.end == nullptr) {
        return number_status::no_number;
    }
    const number_status status = number_value(parts, value, single...);
    if (status == number_status::ok) {
        first = parts.end;
    }
    return status;
}

inline number_status read_number(const char*& first, const char* last, double& value) {
    number_parts parts;
    return read_bounded(first, last, parts, value);
}
inline number_status read_number(const char*& first, const char* last, double& value,
                                 float& single) {
    number_parts parts;
    return read_bounded(first, last, parts, value, single);
}
inline number_status read_number(const char*& first, const char* last, double& value,
                                 number_parts& parts) {
    return read_bounded(first, last, parts, value);
}

// A float alone, by the general routine: the library reads a float only
// beside a double, and from the text only where the double cannot tell it.
inline number_status read_number(const char*& first, const char* last, float& value) {
    return read_number_exact(first, last, value);
}

} // namespace facefold
