#include "convert/long_decimal.hpp"

#include "convert/digits.hpp"

#include <cstdint>
#include <cstring>

namespace facefold {
namespace {

// An unsigned integer of 128 bits.
struct wide {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
};

bool operator<(wide a, wide b) {
    return a.high != b.high ? a.high < b.high : a.low < b.low;
}
wide operator+(wide a, wide b) {
    const std::uint64_t low = a.low + b.low;
    return {a.high + b.high + (low < a.low ? 1 : 0), low};
}
wide operator-(wide a, wide b) { // a >= b
    return {a.high - b.high - (a.low < b.low ? 1 : 0), a.low - b.low};
}

wide product(std::uint64_t a, std::uint64_t b) {
#if defined(__SIZEOF_INT128__)
    __extension__ typedef unsigned __int128 u128;
    const u128 p = static_cast<u128>(a) * b;
    return {static_cast<std::uint64_t>(p >> 64), static_cast<std::uint64_t>(p)};
#else
    const std::uint64_t a_low = a & 0xFFFFFFFFu, a_high = a >> 32;
    const std::uint64_t b_low = b & 0xFFFFFFFFu, b_high = b >> 32;
    const std::uint64_t low_low = a_low * b_low;
    const std::uint64_t low_high = a_low * b_high;
    const std::uint64_t high_low = a_high * b_low;
    const std::uint64_t middle =
        (low_low >> 32) + (low_high & 0xFFFFFFFFu) + (high_low & 0xFFFFFFFFu);
    return {a_high * b_high + (low_high >> 32) + (high_low >> 32) + (middle >> 32),
            (middle << 32) | (low_low & 0xFFFFFFFFu)};
#endif
}

// a x 2^s, for s at most 127 less the bits of a.
wide shifted(std::uint64_t a, unsigned s) {
    if (s == 0) {
        return {0, a};
    }
    if (s >= 64) {
        return {a << (s - 64), 0};
    }
    return {a >> (64 - s), a << s};
}

unsigned bit_length(std::uint64_t a) {
    return a == 0 ? 0 : highest_set_bit(a) + 1;
}

constexpr std::uint64_t powers_of_five[28] = {1u,
                                              5u,
                                              25u,
                                              125u,
                                              625u,
                                              3125u,
                                              15625u,
                                              78125u,
                                              390625u,
                                              1953125u,
                                              9765625u,
                                              48828125u,
                                              244140625u,
                                              1220703125u,
                                              6103515625u,
                                              30517578125u,
                                              152587890625u,
                                              762939453125u,
                                              3814697265625u,
                                              19073486328125u,
                                              95367431640625u,
                                              476837158203125u,
                                              2384185791015625u,
                                              11920928955078125u,
                                              59604644775390625u,
                                              298023223876953125u,
                                              1490116119384765625u,
                                              7450580596923828125u};

constexpr std::uint64_t hidden_bit = std::uint64_t{1} << 52;

// A decimal m x 10^-q and a positive normal double d = M x 2^-B side by
// side as integers: everything times 10^q x 2^(B+2) / 2^q, so that the
// decimal is m x 2^k with k = B - q + 2 and d is 4M x 5^q. The two
// midpoints between d and its neighbours lie at 4M x 5^q plus 2 x 5^q and
// less 2 x 5^q (5^q when d is a power of two, whose lower neighbour lies
// nearer), and a unit of the decimal's last digit is 2^k.
struct side_by_side {
    unsigned k = 0;
    wide decimal, value, below, above;
};

// False where the integers would not fit in 128 bits.
bool place(std::uint64_t m, int q, double d, side_by_side& s) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    const int biased = static_cast<int>(bits >> 52);
    if (biased == 0 || biased >= 0x7FF) {
        return false; // not a positive normal number
    }
    const std::uint64_t mantissa = (bits & (hidden_bit - 1)) | hidden_bit;
    const int b = 1075 - biased;
    const int k = b - q + 2;
    // Room for the decimal and for a step of ten units above it.
    if (k < 0 || bit_length(m + 10) + static_cast<unsigned>(k) > 127) {
        return false;
    }
    s.k = static_cast<unsigned>(k);
    s.decimal = shifted(m, s.k);
    const std::uint64_t five = powers_of_five[q];
    s.value = product(4 * mantissa, five);
    s.above = s.value + product(2, five);
    s.below = s.value - product(mantissa == hidden_bit ? 1 : 2, five);
    return true;
}

bool takes(const number_parts& n) {
    return n.digits <= 19 && n.exponent <= -1 && n.exponent >= -27 && n.mantissa != 0;
}

} // namespace

// The sign of m x 10^-q - magnitude, exactly, or 2 where the arithmetic
// above cannot hold it: for the tests (tests/number_reference.hpp), which
// hold the comparison against values they know.
int compare_decimal(std::uint64_t m, int q, double magnitude) {
    side_by_side s;
    if (q < 0 || q > 27 || !place(m, q, magnitude, s)) {
        return 2;
    }
    return s.decimal < s.value ? -1 : s.value < s.decimal ? 1 : 0;
}

bool long_decimal_magnitude(const number_parts& n, double& magnitude) {
    if (!takes(n)) {
        return false;
    }
    const int q = -n.exponent;
    // Two roundings, three beyond 10^22, leave the quotient within two units
    // of the last place of the value; the midpoints then tell which double
    // it is.
    double d = static_cast<double>(n.mantissa) / powers_of_ten[q < 22 ? q : 22];
    if (q > 22) {
        d /= powers_of_ten[q - 22];
    }
    for (int step = 0; step < 3; ++step) {
        side_by_side s;
        if (!place(n.mantissa, q, d, s)) {
            return false;
        }
        std::uint64_t bits = 0;
        std::memcpy(&bits, &d, sizeof bits);
        if (s.below < s.decimal && s.decimal < s.above) {
            magnitude = d;
            return true;
        }
        if (s.above < s.decimal) {
            ++bits; // the next double up, past a power of two too
        } else if (s.decimal < s.below) {
            --bits;
        } else {
            return false; // halfway: left to the general routine
        }
        std::memcpy(&d, &bits, sizeof d);
    }
    return false;
}

bool is_shortest_long_decimal(const number_parts& n, double magnitude) {
    if (!takes(n) || n.mantissa % 10 == 0) {
        return false;
    }
    side_by_side s;
    if (!place(n.mantissa, -n.exponent, magnitude, s) || s.k == 0) {
        return false; // at k = 0 half a unit is no integer (values near 2^53)
    }
    // Nearer to the value than half a unit: no other decimal of as many
    // digits lies as near.
    const wide half_unit = shifted(1, s.k - 1);
    const wide away = s.value < s.decimal ? s.decimal - s.value : s.value - s.decimal;
    if (!(away < half_unit)) {
        return false;
    }
    // The decimals of one digit fewer on either side of it read as other
    // doubles, and so does every shorter one, which is one of them or
    // farther away.
    const std::uint64_t tens = n.mantissa - n.mantissa % 10;
    return shifted(tens, s.k) < s.below && s.above < shifted(tens + 10, s.k);
}

} // namespace facefold
