// Reading and writing the numbers of a face line without the C locale: the
// grammar is fixed, the conversions are correctly rounded on every platform.
#pragma once

#include "convert/digits.hpp"
#include "convert/fast_paths.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace facefold {

// Length of the number at the start of [first, last), 0 when there is none.
// Grammar: optional sign, digits with an optional "." and fraction (at least
// one digit in all), then an exponent only when e/E is followed by an
// optional sign and at least one digit.
std::size_t scan_number(const char* first, const char* last);

enum class number_status { ok, no_number, out_of_range };

// Powers of ten that a double holds exactly.
inline constexpr double powers_of_ten[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                             1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

FACEFOLD_ALWAYS_INLINE bool digit_value(char c, unsigned& d) {
    d = static_cast<unsigned char>(c) - static_cast<unsigned>('0');
    return d <= 9;
}

// A number of the grammar as one scan of its text finds it: the value is
// -1^negative x mantissa x 10^exponent whenever `digits` is at most 19.
// Every fast conversion starts from this record; where none can prove its
// result, the general routines read the text from `begin` to `end`.
struct number_parts {
    const char* begin = nullptr;
    const char* end = nullptr;  // null: no number at `begin`
    std::uint64_t mantissa = 0; // every digit, leading zeros too (wraps past 19 digits)
    int digits = 0;             // in all, leading zeros too
    int whole = 0;              // of those, before the point
    int exponent = 0; // of the last digit: the written exponent less the fraction's digits
    bool negative = false;
    bool has_point = false;
    bool has_exponent = false;

    int fraction() const { return digits - whole; }
    // The mantissa holds every digit, and a double holds it and the power of
    // ten exactly: one operation rounds the value correctly.
    bool exact_in_one_step() const {
        return digits <= 19 && mantissa <= (std::uint64_t{1} << 53) && exponent >= -22 &&
               exponent <= 22;
    }
    // At most 15 significant digits, read in one step: no other such decimal
    // reads as the same double, so these digits are its shortest text.
    bool shortest_digits() const { return exact_in_one_step() && mantissa < 1000000000000000; }
};

// Scans the number at `p`. `last` bounds the text; null where the text ends
// with a byte that belongs to no number (a line end, a NUL), which saves
// testing for the end at every digit.
FACEFOLD_ALWAYS_INLINE number_parts scan_parts(const char* p, const char* last = nullptr) {
    const auto more = [last](const char* q) { return last == nullptr || q != last; };
    number_parts n;
    n.begin = p;
    if (more(p) && (*p == '+' || *p == '-')) {
        n.negative = *p == '-';
        ++p;
    }
    std::uint64_t m = 0;
    unsigned d = 0;
    int count = 0;
    for (; more(p) && digit_value(*p, d); ++p) {
        m = m * 10 + d;
        ++count;
    }
    n.whole = count;
    int fraction = 0;
    if (more(p) && *p == '.') {
        const char* q = p + 1;
        for (; more(q) && digit_value(*q, d); ++q) {
            m = m * 10 + d;
            ++fraction;
        }
        if (count + fraction != 0) {
            n.has_point = true;
            count += fraction;
            p = q;
        }
    }
    if (count == 0) {
        return n;
    }
    int written = 0;
    if (more(p) && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        bool negative_exponent = false;
        if (more(q) && (*q == '+' || *q == '-')) {
            negative_exponent = *q == '-';
            ++q;
        }
        if (more(q) && digit_value(*q, d)) {
            for (; more(q) && digit_value(*q, d); ++q) {
                if (written < 100000) { // saturates: no absurd exponent wraps
                    written = written * 10 + static_cast<int>(d);
                }
            }
            n.has_exponent = true;
            written = negative_exponent ? -written : written;
            p = q;
        }
    }
    n.mantissa = m;
    n.digits = count;
    n.exponent = written - fraction;
    n.end = p;
    return n;
}

// The value of `n` in one correctly rounded operation, where that proves it
// (round to nearest, as the program never changes the mode); false where
// only the general routine can tell.
FACEFOLD_ALWAYS_INLINE bool value_in_one_step(const number_parts& n, double& value) {
    if (!n.exact_in_one_step()) {
        return false;
    }
    const double m = static_cast<double>(n.mantissa);
    const double magnitude =
        n.exponent < 0 ? m / powers_of_ten[-n.exponent] : m * powers_of_ten[n.exponent];
    value = n.negative ? -magnitude : magnitude;
    return true;
}

// Reads the number at `first`, rounded once from its decimal text to the
// nearest value of the type. A value too large for the type is out_of_range;
// one too small becomes zero with its sign. On ok, `first` moves past it.
// Short numbers take a fast way that is exact; the others go the general way.
number_status read_number(const char*& first, const char* last, float& value);
number_status read_number(const char*& first, const char* last, double& value);

// Reads the number once as a double and gives, beside it, the value that
// reading it as a float gives (the nearest float to the decimal text, not to
// the double). A value too large for a float is out_of_range.
number_status read_number(const char*& first, const char* last, double& value, float& single);

// The same, and the parts of the number as written, for writing it back in
// its shortest form.
number_status read_number(const char*& first, const char* last, double& value, number_parts& parts);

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

// The double and the float of the number that `parts` scanned, the fast
// way where it is exact, else the general way.
number_status number_value(const number_parts& parts, double& value);
number_status number_value(const number_parts& parts, double& value, float& single);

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

// The same readers for text that ends with a NUL at `last` (a face line
// copied out of the map), which saves testing for the end at every digit.
number_status read_terminated(const char*& first, const char* last, double& value);
number_status read_terminated(const char*& first, const char* last, double& value,
                              number_parts& parts);
number_status read_terminated(const char*& first, const char* last, double& value, float& single);

// The general routines behind the fast ways above, which fall back on them
// wherever they cannot prove their result; the tests compare the two.
number_status read_number_exact(const char*& first, const char* last, double& value);
number_status read_number_exact(const char*& first, const char* last, double& value, float& single);
char* write_plain_exact(char* out, double value);
char* write_nine_digits_exact(char* out, double value);

} // namespace facefold
