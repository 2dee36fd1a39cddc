// Long decimals against the general conversions: the value read, and the
// verdict that a text is its value's shortest, on the texts editors write
// (shortest texts of doubles) and on their near misses.
#include "number_reference.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

using facefold::number_parts;

std::string shortest_text(double value) {
    char text[facefold::number_text_capacity];
    const char* const end = facefold::write_plain_exact(text, value);
    return std::string(text, static_cast<std::size_t>(end - text));
}

double general_value(const std::string& text) {
    return std::strtod(text.c_str(), nullptr);
}

number_parts parts_of(const std::string& text) {
    return facefold::scan_parts(text.data(), text.data() + text.size());
}

// Reads `text` both ways and checks every verdict given; true when the
// fast ways gave both answers.
bool check(const std::string& text) {
    const number_parts n = parts_of(text);
    const double exact = std::fabs(general_value(text));
    double magnitude = -1;
    const bool read = facefold::long_decimal_magnitude(n, magnitude);
    if (read) {
        EXPECT_EQ(magnitude, exact) << text;
    }
    const bool shortest = facefold::is_shortest_long_decimal(n, exact);
    if (shortest) {
        // Its digits are the shortest text's: written from them, in plain
        // form, they give that text.
        char written[facefold::number_text_capacity];
        const double value = general_value(text);
        const char* const end = facefold::write_plain(written, value, n);
        EXPECT_EQ(shortest_text(value),
                  std::string(written, static_cast<std::size_t>(end - written)))
            << text;
    }
    return read && shortest;
}

TEST(LongDecimals, ShortestTextsOfDoublesAreReadAndRecognised) {
    std::mt19937_64 rng(29);
    int decided = 0, long_ones = 0;
    for (int i = 0; i < 200000; ++i) {
        // Coordinates of a map: up to a few thousand units, any fraction.
        const double value = std::ldexp(static_cast<double>(rng() >> 11), -53) *
                             std::pow(10.0, static_cast<int>(rng() % 9) - 3);
        const std::string text = (rng() % 2 ? "-" : "") + shortest_text(value);
        const number_parts n = parts_of(text);
        // Below 0.01 the leading zeros take the room of the 19 digits.
        if (n.digits < 16 || !n.has_point || value < 0.01) {
            continue;
        }
        ++long_ones;
        decided += check(text) ? 1 : 0;
    }
    // The fast ways must decide nearly all of them, or they save nothing.
    EXPECT_GT(long_ones, 100000);
    EXPECT_GT(decided, long_ones * 99 / 100);
}

TEST(LongDecimals, NearMissesAreNeverTakenForShortest) {
    std::mt19937_64 rng(31);
    for (int i = 0; i < 200000; ++i) {
        const double value = std::ldexp(static_cast<double>(rng() >> 11), -53) *
                             std::pow(10.0, static_cast<int>(rng() % 9) - 3);
        std::string text = shortest_text(value);
        if (text.find('.') == std::string::npos) {
            continue;
        }
        switch (rng() % 4) {
        case 0: // the last digit one up or down, when that leaves a digit
            if (text.back() > '0' && text.back() < '9') {
                text.back() = static_cast<char>(text.back() + (rng() % 2 ? 1 : -1));
            }
            break;
        case 1: // one digit more
            text += static_cast<char>('1' + rng() % 9);
            break;
        case 2: // a trailing zero
            text += '0';
            break;
        default: // digits up to 19 in all, at random
            while (text.size() < 21) {
                text += static_cast<char>('0' + rng() % 10);
            }
            break;
        }
        check(text);
    }
}

TEST(LongDecimals, HalfwayAndEdgeCases) {
    struct row {
        const char* text;
        bool read; // whether the fast way reads it
    };
    const row rows[] = {
        {"4503599627370496.5", false},    // 2^52 + 1/2: halfway, to the general routine
        {"4503599627370497.5", false},    // halfway the other way
        {"4503599627370496.25", true},    // below the midpoint
        {"4503599627370496.75", true},    // above it
        {"9007199254740993.5", true},     // odd units above 2^53 round by two
        {"0.100000000000000005", true},   // 19 digits
        {"0.1000000000000000055", false}, // 20 with the leading zero
        {"727.8181818181829", true},
        {"-210.18181818181938", true},
        {"1.0000000000000002", true},      // just above a power of two
        {"0.99999999999999994", true},     // just below one
        {"0.99999999999999997", true},     // reads as one: its neighbour is a power of two
        {"4.371139006309477e-08", true},   // an exponent
        {"1.5e-3", true},                  // a short one too
        {"1.2246467991473535e-16", false}, // its last digit stands for 10^-32
        {"12345678901234567890.5", false}, // more than 19 digits
        {"0.00000000000000000000001234567890123", false}, // a fraction of more than 27 digits
    };
    for (const row& r : rows) {
        const std::string text = r.text;
        double magnitude = -1;
        const bool read = facefold::long_decimal_magnitude(parts_of(text), magnitude);
        EXPECT_EQ(read, r.read) << text;
        check(text);
    }
    // The comparison itself, on a value and the decimals just beside it.
    EXPECT_EQ(facefold::compare_decimal(15, 1, 1.5), 0);
    EXPECT_EQ(facefold::compare_decimal(1000000000000000001, 18, 1.0), 1);
    EXPECT_EQ(facefold::compare_decimal(999999999999999999, 18, 1.0), -1);
    EXPECT_EQ(facefold::compare_decimal(1, 1, 0x1p-1074), 2); // beyond the arithmetic
}

} // namespace
