// Reading and writing the numbers of a face line without the C locale: the
// grammar is fixed, the conversions are correctly rounded on every platform.
#pragma once

#include "convert/digits.hpp"
#include "convert/fast_paths.hpp"
#include "convert/number_parts.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace facefold {

// Length of the number at the start of [first, last), 0 when there is none;
// the grammar is scan_parts's.
std::size_t scan_number(const char* first, const char* last);

enum class number_status { ok, no_number, out_of_range };

// Reads the number at `first` in text that ends with a byte belonging to
// no number (a face line's end), which spares testing for the end at every
// digit: the double nearest to the decimal text, and beside it the float
// nearest to the text (not to the double) or the parts of the number as
// written, for writing it back in its shortest form. A value too large for
// a double, or for a float where the float is read, is out_of_range; one
// too small becomes zero with its sign. On ok, `first` moves past the
// number. Short numbers take a fast way that is exact, the others the
// general way.
number_status read_terminated(const char*& first, double& value, float& single);
number_status read_terminated(const char*& first, double& value, number_parts& parts);

// The same for a number that `parts` scanned already: its double, and its
// float beside it.
number_status number_value(const number_parts& parts, double& value);
number_status number_value(const number_parts& parts, double& value, float& single);

// Halfway between FLT_MAX and the next power of two: a float reading rounds
// anything at or beyond it to infinity.
inline constexpr double float_overflow = 0x1.ffffffp127;

// The float that reading the text of the correctly rounded double `d` as a
// float gives, when `d` alone tells it: false when `d` lies exactly halfway
// between two floats (only the text can tell then), beyond the float range,
// or among the subnormal floats. Rounding decimal -> double -> float differs
// from decimal -> float only at such a midpoint, since every midpoint is a
// double.
inline bool float_beside(double d, float& single) {
    const float f = static_cast<float>(d);
    if (static_cast<double>(f) == d) {
        single = f;
        return true;
    }
    const double magnitude = d < 0 ? -d : d;
    if (!(magnitude < float_overflow && magnitude >= 0x1p-126)) {
        return false;
    }
    unsigned long long bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    if ((bits & 0x1FFFFFFF) == 0x10000000) {
        return false; // the 29 bits a float lacks are 1000...0: halfway
    }
    single = f;
    return true;
}

// Room for any text the writers below produce (a double in plain notation
// needs at most 1 + 309 digits, or "0." and 324 more).
constexpr std::size_t number_text_capacity = 400;

char* write_six_decimals_exact(char* out, float value);

// printf("%f") of the value widened to double: six decimals, correctly rounded.
FACEFOLD_ALWAYS_INLINE char* write_six_decimals(char* out, float value) {
    const double v = static_cast<double>(value);
    // v x 10^6 is exact (24 + 20 bits), so rounding it once is printf's rounding.
    const double scaled = (v < 0 ? -v : v) * 1e6;
    if (!fast_paths || !(scaled < 4503599627370496.0)) {
        return write_six_decimals_exact(out, value);
    }
    // Below 2^52: the signed conversion is one instruction.
    const auto n = static_cast<std::uint64_t>(static_cast<std::int64_t>(round_half_even(scaled)));
    if (std::signbit(v)) {
        *out++ = '-';
    }
    if (n < 1000000) {
        *out++ = '0';
    } else {
        out = write_unsigned(out, n / 1000000);
    }
    *out = '.';
    const auto fraction = static_cast<std::uint32_t>(n % 1000000);
    std::memcpy(out + 1, digit_pairs + 2 * (fraction / 10000), 2);
    std::memcpy(out + 3, digit_pairs + 2 * (fraction / 100 % 100), 2);
    std::memcpy(out + 5, digit_pairs + 2 * (fraction % 100), 2);
    return out + 7;
}

// The shortest digits that read back as a finite value other than zero:
// `count` digits without the sign and without zeros at either end, and the
// decimal exponent of the first (2 for 125, -3 for 0.005).
struct shortest_decimal {
    char digits[17] = {};
    int count = 0;
    int exponent = 0;
};
shortest_decimal shortest_digits(double value);

// An integral value as an integer ("-0" as "0"), any other as the shortest
// plain decimal that reads back as the same double. `parts`, from reading
// the value, saves finding that decimal.
char* write_plain(char* out, double value);
char* write_plain(char* out, double value, const number_parts& parts);

// At most nine significant digits in plain notation: no exponent, no
// trailing zeros, no bare point, "-0" as "0". For a finite value; anything
// else is written as "0". `out` has number_text_capacity bytes of room, of
// which the writing may use more than the text (at most 32 bytes).
char* write_nine_digits_general(char* out, double value);
FACEFOLD_ALWAYS_INLINE char* write_nine_digits(char* out, double value) {
    // An integer of up to nine digits as itself, "-0" as "0".
    if (fast_paths && value > -1e9 && value < 1e9) {
        const auto integer = static_cast<long long>(value);
        if (static_cast<double>(integer) == value) {
            *out = '-';
            out += integer < 0;
            return write_unsigned(out,
                                  static_cast<std::uint64_t>(integer < 0 ? -integer : integer));
        }
    }
    return write_nine_digits_general(out, value);
}
// The value that reading back what write_nine_digits writes gives.
double nine_digits_general(double value);
inline double nine_digits(double value) {
    // An integer of up to nine digits is its own text ("-0" reads back as 0).
    if (fast_paths && value > -1e9 && value < 1e9) {
        const auto integer = static_cast<long long>(value);
        if (static_cast<double>(integer) == value) {
            return static_cast<double>(integer);
        }
    }
    return nine_digits_general(value);
}

} // namespace facefold
