// Every fast way of reading and writing numbers against the general routine
// it stands in for: byte-identical text and bit-identical values, on random
// and boundary inputs. FACEFOLD_FULL_DIFFERENTIAL=1 runs ten times as many.
#include "number_reference.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

using facefold::number_status;

long samples(long ordinary) {
    const char* full = std::getenv("FACEFOLD_FULL_DIFFERENTIAL");
    return full != nullptr && *full == '1' ? ordinary * 10 : ordinary;
}

template <typename T> bool same_bits(T a, T b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

double random_double(std::mt19937_64& rng) {
    for (;;) {
        const std::uint64_t bits = rng();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (std::isfinite(d)) {
            return d;
        }
    }
}

// Number texts weighted to where the fast ways decide: mantissas near 2^53
// and 19 digits, exponents near +-22, leading zeros, halfway cases between
// doubles and between floats, denormals, the largest and smallest values.
std::string number_text(std::mt19937_64& rng) {
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    char text[2000];
    switch (pick(10)) {
    case 0: { // an integer of 1 to 21 digits
        std::string s = pick(2) ? "-" : "";
        const int n = 1 + pick(21);
        for (int i = 0; i < n; ++i) {
            s += static_cast<char>('0' + pick(10));
        }
        return s;
    }
    case 1: { // around 2^53, times a power of ten near the exact limit
        const std::uint64_t m = (std::uint64_t{1} << 53) - 3 + static_cast<std::uint64_t>(pick(7));
        std::snprintf(text, sizeof text, "%llue%d", static_cast<unsigned long long>(m),
                      pick(50) - 25);
        return text;
    }
    case 2: { // halfway between two doubles, written out exactly
        const double a = std::fabs(random_double(rng));
        const long double mid = (static_cast<long double>(a) + std::nextafter(a, INFINITY)) / 2;
        std::snprintf(text, sizeof text, "%.*Le", 25 + pick(40), mid);
        return text;
    }
    case 3: { // halfway between two floats
        std::uint32_t bits = static_cast<std::uint32_t>(rng()) & 0x7f7fffffu;
        float f;
        std::memcpy(&f, &bits, sizeof f);
        const double mid = (static_cast<double>(f) + std::nextafter(f, INFINITY)) / 2;
        std::snprintf(text, sizeof text, "%.*e", 8 + pick(20), mid);
        return text;
    }
    case 4: // a short decimal, as editors write them
        std::snprintf(text, sizeof text, "%.*f", pick(8),
                      (pick(2) ? -1 : 1) *
                          std::ldexp(static_cast<double>(rng() % 100000), -pick(12)));
        return text;
    case 5: // any double, shortest and longer
        std::snprintf(text, sizeof text, "%.*g", 1 + pick(19), random_double(rng));
        return text;
    case 6: { // leading zeros, a point at either end
        std::string s = std::string(static_cast<std::size_t>(pick(30)), '0');
        s += pick(2) ? "." : "";
        s += std::to_string(rng() % 1000000);
        s += pick(2) ? "." : "";
        return s;
    }
    case 7: // denormals and the range's ends
        std::snprintf(text, sizeof text, "%.*e", pick(20),
                      pick(2) ? std::ldexp(static_cast<double>(rng() % 1000), -1074 + pick(40))
                              : DBL_MAX / (1 + pick(3)));
        return text;
    case 8: { // a long digit string and an exponent of any size
        std::string s;
        const int n = 1 + pick(40);
        for (int i = 0; i < n; ++i) {
            s += static_cast<char>('0' + pick(10));
        }
        if (pick(2)) {
            s.insert(static_cast<std::size_t>(pick(n)), ".");
        }
        return s + "e" + std::to_string(pick(700) - 350);
    }
    default: { // what may follow a number on a face line, or stop it short
        static const char* const tails[] = {"e", "E+", "e-", ".", "x", ".5", " 1", "]", ""};
        return std::to_string(pick(1000)) + (pick(2) ? ".25" : "") + tails[pick(9)];
    }
    }
}

TEST(FastPaths, ReadingAgreesWithTheGeneralRoutine) {
    std::mt19937_64 rng(11);
    const long n = samples(300000);
    for (long i = 0; i < n; ++i) {
        const std::string text = number_text(rng);
        const char* const first = text.data();
        const char* const last = first + text.size();

        const char* p = first;
        const char* q = first;
        double fast = 1, exact = 1;
        const number_status a = facefold::read_number(p, last, fast);
        const number_status b = facefold::read_number_exact(q, last, exact);
        ASSERT_EQ(a, b) << text;
        ASSERT_EQ(p, q) << text;
        ASSERT_TRUE(a != number_status::ok || same_bits(fast, exact)) << text;

        p = q = first;
        float fast_single = 1, exact_single = 1;
        const number_status c = facefold::read_number(p, last, fast, fast_single);
        const number_status d = facefold::read_number_exact(q, last, exact, exact_single);
        ASSERT_EQ(c, d) << text;
        ASSERT_EQ(p, q) << text;
        if (c == number_status::ok) {
            ASSERT_TRUE(same_bits(fast, exact)) << text;
            ASSERT_TRUE(same_bits(fast_single, exact_single)) << text;
        }

        // Points: read with their digits, written in the shortest form.
        p = first;
        facefold::number_parts digits;
        if (facefold::read_number(p, last, fast, digits) == number_status::ok) {
            char mine[facefold::number_text_capacity + 1];
            char theirs[facefold::number_text_capacity + 1];
            *facefold::write_plain(mine, fast, digits) = '\0';
            *facefold::write_plain_exact(theirs, fast) = '\0';
            ASSERT_STREQ(mine, theirs) << text;
        }
    }
}

TEST(FastPaths, SixDecimalsAgreeWithTheGeneralRoutine) {
    std::mt19937_64 rng(12);
    const long n = samples(1000000);
    for (long i = 0; i < n; ++i) {
        float value;
        if (i % 3 == 0) {
            // Ties of the sixth decimal: k / 2^m with few bits.
            value =
                std::ldexp(static_cast<float>(static_cast<std::int32_t>(rng() % 200001) - 100000),
                           -static_cast<int>(rng() % 24));
        } else {
            std::uint32_t bits = static_cast<std::uint32_t>(rng());
            std::memcpy(&value, &bits, sizeof value);
            if (!std::isfinite(value)) {
                continue;
            }
        }
        char mine[facefold::number_text_capacity + 1];
        char theirs[facefold::number_text_capacity + 1];
        *facefold::write_six_decimals(mine, value) = '\0';
        *facefold::write_six_decimals_exact(theirs, value) = '\0';
        ASSERT_STREQ(mine, theirs);
    }
}

TEST(FastPaths, NineDigitsAndPlainIntegersAgreeWithTheGeneralRoutine) {
    std::mt19937_64 rng(13);
    const long n = samples(1000000);
    for (long i = 0; i < n; ++i) {
        double value = 0;
        switch (i % 5) {
        case 0:
            value = random_double(rng);
            break;
        case 1: // near a halfway case of the ninth digit
            value = (static_cast<double>(rng() % 1000000000) + 0.5) *
                    std::pow(10.0, static_cast<int>(rng() % 30) - 20);
            value = rng() % 2 ? std::nextafter(value, 0.0) : value;
            break;
        case 2: // near a power of ten, a few units of the last place away
            value = std::pow(10.0, static_cast<int>(rng() % 40) - 20);
            for (int steps = 1 + static_cast<int>(rng() % 16), up = rng() % 2; steps > 0; --steps) {
                value = std::nextafter(value, up ? INFINITY : 0.0);
            }
            break;
        case 3: // integers, as fitted shifts and scales often are
            value = static_cast<double>(static_cast<std::int64_t>(rng() >> (rng() % 64)));
            break;
        default: // what fitting gives: a quotient of short numbers
            value = static_cast<double>(static_cast<int>(rng() % 20000) - 10000) /
                    static_cast<double>(1 + rng() % 999);
            break;
        }
        char mine[facefold::number_text_capacity + 1];
        char theirs[facefold::number_text_capacity + 1];
        *facefold::write_nine_digits(mine, value) = '\0';
        *facefold::write_nine_digits_exact(theirs, value) = '\0';
        ASSERT_STREQ(mine, theirs) << value;
        // The fit works with the value that the text reads back as.
        ASSERT_TRUE(same_bits(facefold::nine_digits(value), std::strtod(theirs, nullptr)) ||
                    (value == 0 && facefold::nine_digits(value) == 0))
            << theirs;
        *facefold::write_plain(mine, value) = '\0';
        *facefold::write_plain_exact(theirs, value) = '\0';
        ASSERT_STREQ(mine, theirs) << value;
    }
}

} // namespace
