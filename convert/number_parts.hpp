// A number of a face line as one scan of its text finds it: sign, digits,
// point and exponent, with the value in one step where that is exact. The
// readers and writers of numbers (number_text) and the long decimals
// (long_decimal) both start from this record.
#pragma once

#include "convert/digits.hpp"

#include <cstdint>

namespace facefold {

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

// Scans the number at `p`. Grammar: optional sign, digits with an optional
// "." and fraction (at least one digit in all), then an exponent only when
// e/E is followed by an optional sign and at least one digit. `last` bounds
// the text; null where the text ends with a byte that belongs to no number
// (a line end, a NUL), which saves testing for the end at every digit.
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

} // namespace facefold
