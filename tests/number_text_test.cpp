/*
 * Checks the scanning, reading and writing of numbers, first on fixed tables and then on large
 * random samples held against strtof, strtod and snprintf. In the main comparison a text is read
 * as a float, then as a double with the float beside it, and the float is written back with six
 * decimals; value, stopping place and output must each match the C library. The writers return the
 * end of what they wrote, so the tests put the terminating zero there before comparing. Each
 * generator has a fixed seed, so a failing text turns up again on the next run.
 */
#include "number_reference.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

using facefold::number_status;

namespace {

// The length is how many characters from the start belong to the number, 0 where no number begins
// there. An exponent counts only with a digit in it, so "1e+" gives 1 while "1e-3" gives 4.
struct scan_case {
    const char* text;
    std::size_t length;
};

TEST(ScanNumber, FollowsTheGrammar) {
    const scan_case cases[] = {
        {"5", 1},        {"5.", 2},
        {".5", 2},       {".", 0},
        {"-", 0},        {"+", 0},
        {"-.5", 3},      {"+7", 2},
        {"1e", 1},       {"1e+", 1},
        {"1e-3", 4},     {"1E3", 3},
        {"2.5e+10x", 7}, {"1.5.5", 3},
        {"e5", 0},       {"inf", 0},
        {"nan", 0},      {"0x1p3", 1},
        {"--1", 0},      {"12abc", 2},
        {"", 0},         {"6.12303e-017", 12},
        {"1e5.5", 3},    {".e1", 0},
    };
    for (const scan_case& c : cases) {
        EXPECT_EQ(facefold::scan_number(c.text, c.text + std::strlen(c.text)), c.length) << c.text;
    }
}

// The type of `value` picks the way taken: a float goes to the general routine, a double through
// the scan and number_value. The advanced pointer is dropped here, so these cases check status and
// value only.
template <typename T> number_status read(const std::string& text, T& value) {
    const char* p = text.data();
    return facefold::read_number(p, text.data() + text.size(), value);
}

TEST(ReadNumber, RangeLimits) {
    float f = 1;
    // The largest float is near 3.40282347e38 and the midpoint between it and 2^128 near
    // 3.40282357e38, just under the second text. The first text therefore rounds back to the
    // largest float.
    EXPECT_EQ(read("3.4028235e38", f), number_status::ok);
    EXPECT_EQ(f, 3.4028235e38f);
    EXPECT_EQ(read("3.40282357e38", f), number_status::out_of_range); // rounds to infinity
    EXPECT_EQ(read("-1e39", f), number_status::out_of_range);
    EXPECT_EQ(read("1e99999999999999999999", f), number_status::out_of_range);
    // Underflow counts as ok and gives a zero that keeps the sign. As -0.0f equals 0.0f, the sign
    // needs its own check by signbit.
    EXPECT_EQ(read("1e-50", f), number_status::ok);
    EXPECT_EQ(f, 0.0f);
    EXPECT_FALSE(std::signbit(f));
    EXPECT_EQ(read("-1e-50", f), number_status::ok);
    EXPECT_EQ(f, 0.0f);
    EXPECT_TRUE(std::signbit(f));
    // The smallest subnormal is about 1.4e-45. This text lies above half of it, so it rounds up
    // and not to zero.
    EXPECT_EQ(read("1e-45", f), number_status::ok); // the smallest subnormal
    EXPECT_EQ(f, std::nextafter(0.0f, 1.0f));
    // Zero digits stay zero under any exponent, and exponents with more digits than an int holds
    // must still be told apart by sign.
    EXPECT_EQ(read("0.000e99999999999999", f), number_status::ok);
    EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(read("123456789012345678901234567890e-99999999999999", f), number_status::ok);
    EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(read("0.0000000000000000001e999", f), number_status::out_of_range);

    // Where the magnitude lies decides between underflow and overflow, not
    // the exponent as written.
    EXPECT_EQ(read("0." + std::string(50, '0') + "1", f), number_status::ok);
    EXPECT_EQ(f, 0.0f);
    // The 1 stands at the 51st decimal, so the value is 10^-51 x 10^30 = 10^-21, well within a
    // float although the digits alone would underflow.
    EXPECT_EQ(read("-0." + std::string(50, '0') + "1e30", f), number_status::ok);
    EXPECT_EQ(f, -1e-21f);
    // 10^545 x 10^-500 = 10^45, too large for a float; with e-600 it is 10^-55 and becomes zero.
    // The same first text is read as a double below, where 10^45 fits.
    EXPECT_EQ(read("1" + std::string(545, '0') + "e-500", f), number_status::out_of_range);
    EXPECT_EQ(read("1" + std::string(545, '0') + "e-600", f), number_status::ok);
    EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(read("0." + std::string(545, '0') + "1e590", f), number_status::out_of_range);

    double d = 1;
    EXPECT_EQ(read("1" + std::string(545, '0') + "e-500", d), number_status::ok);
    EXPECT_EQ(d, 1e45);
    EXPECT_EQ(read("1" + std::string(545, '0') + "e-200", d), number_status::out_of_range);
    EXPECT_EQ(read("0." + std::string(400, '0') + "1", d), number_status::ok);
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(read("1e308", d), number_status::ok);
    EXPECT_EQ(read("1e309", d), number_status::out_of_range);
    EXPECT_EQ(read("-1e-400", d), number_status::ok);
    EXPECT_EQ(d, 0.0);
    EXPECT_TRUE(std::signbit(d));
    EXPECT_EQ(read("x", d), number_status::no_number);
}

TEST(ReadNumber, RoundsOnceStraightToSinglePrecision) {
    // 1 + 2^-24 + 2^-60 lies just above the midpoint of two floats; through
    // double it would land on the midpoint and round down to even.
    float f = 0;
    ASSERT_EQ(read("1.000000059604644776136916", f), number_status::ok);
    EXPECT_EQ(f, std::nextafter(1.0f, 2.0f));
    // Floats between 65536 and 131072 are 1/128 apart. The fraction 0.05 is 6.4 such steps, so it
    // rounds to 6/128 = 0.046875.
    ASSERT_EQ(read("100000.05", f), number_status::ok);
    EXPECT_EQ(static_cast<double>(f), 100000.046875);
}

struct plain_case {
    double value;
    const char* text;
};

// Integral values are written with all the digits of the double, not the shortest ones: the double
// nearest 1e23 is 99999999999999991611392. Negative zero loses its sign.
TEST(WritePlain, IntegersAndShortestDecimals) {
    const plain_case cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {16, "16"},
        {-2048, "-2048"},
        {0.5, "0.5"},
        {-12.25, "-12.25"},
        {1e-7, "0.0000001"},
        {459.1348, "459.1348"},
        {-23.42562584220408, "-23.42562584220408"},
        {1e20, "100000000000000000000"},
        {1e23, "99999999999999991611392"},
        {2147483648.0, "2147483648"},
    };
    char text[facefold::number_text_capacity];
    for (const plain_case& c : cases) {
        *facefold::write_plain(text, c.value) = '\0';
        EXPECT_STREQ(text, c.text);
    }
}

// A number text of the grammar, with its odd corners weighted up: long digit
// runs, leading zeros, missing integer or fraction, exponents far out.
std::string random_number_text(std::mt19937_64& rng) {
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    std::string s;
    if (pick(3) == 0) {
        s += pick(2) ? '-' : '+';
    }
    // One text in four has no integer digits; the others have 1 to 8, or now and then up to 40,
    // more than a 64-bit mantissa can hold.
    const int int_digits = pick(4) == 0 ? 0 : 1 + pick(pick(5) == 0 ? 40 : 8);
    const int frac_digits = pick(3) == 0 ? 0 : pick(pick(5) == 0 ? 40 : 10);
    for (int i = 0; i < int_digits; ++i) {
        s += static_cast<char>('0' + pick(10));
    }
    if (frac_digits > 0 || int_digits == 0 || pick(4) == 0) {
        s += '.';
    }
    // Without integer digits at least one fraction digit is written, so every text holds a number.
    // The comparison with the C library relies on this: it accepts ok or out_of_range, but not
    // no_number.
    for (int i = 0; i < frac_digits || (int_digits == 0 && i == 0); ++i) {
        s += static_cast<char>('0' + pick(10));
    }
    if (pick(2) == 0) {
        s += pick(2) ? 'e' : 'E';
        if (pick(2) == 0) {
            s += pick(2) ? '-' : '+';
        }
        s += std::to_string(pick(pick(4) == 0 ? 400 : 50));
    }
    // What may follow a number on a face line, or stop it short.
    static const char* const tails[] = {"", "", "", "", "e", "E+", "e-", ".", "x", ".5", " 1", "]"};
    // A tail may also lengthen the number: "12" with ".5" is 12.5, while "1.2" with ".5" ends
    // before the second point. The "x" must stay last, because strtof reads hexadecimal and would
    // go past the 0 of "0x1", where scan_number stops.
    s += tails[pick(12)];
    return s;
}

// The exact decimal value of the midpoint between a float and the next one:
// the case that rounding through double gets wrong.
std::string random_midpoint_text(std::mt19937_64& rng) {
    // The mask clears the sign and the lowest exponent bit. The exponent field can then not be all
    // ones, which keeps infinities and NaNs out.
    std::uint32_t bits = static_cast<std::uint32_t>(rng()) & 0x7f7fffffu;
    float a;
    std::memcpy(&a, &bits, sizeof a);
    const float b = std::nextafter(a, INFINITY);
    // The midpoint needs one bit more than a float has, so a double holds it exactly. Its lowest
    // possible bit is 2^-150, and 1100 decimals write that out in full.
    const double mid = (static_cast<double>(a) + static_cast<double>(b)) / 2;
    char text[1200];
    std::snprintf(text, sizeof text, "%.1100f", mid);
    std::string s = text;
    // Only zeros of the fraction go, since the search stops at the point at the latest: "100.000"
    // becomes "100.".
    s.erase(s.find_last_not_of('0') + 1);
    return s;
}

// Compares bits, so that 0 and -0 count as different, which == would not notice.
bool same_float(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The C library's strtof and printf are the reference: both are correctly
// rounded in glibc. The program uses neither, being locale-free by design.
TEST(NumberText, AgreesWithTheCLibrary) {
    std::mt19937_64 rng(20261222);
    int compared = 0;
    for (int i = 0; i < 300000; ++i) {
        const std::string text = i % 4 == 3 ? random_midpoint_text(rng) : random_number_text(rng);
        errno = 0;
        char* c_end = nullptr;
        const float expected = std::strtof(text.c_str(), &c_end);
        const bool overflow = std::isinf(expected);

        const char* p = text.data();
        float value = 0;
        const number_status status = facefold::read_number(p, text.data() + text.size(), value);
        ASSERT_EQ(status, overflow ? number_status::out_of_range : number_status::ok) << text;
        // Both must stop at the same character, which checks the handling of the tails as well as
        // the value.
        ASSERT_EQ(facefold::scan_number(text.data(), text.data() + text.size()),
                  static_cast<std::size_t>(c_end - text.c_str()))
            << text;
        if (overflow) {
            continue;
        }
        ASSERT_TRUE(same_float(value, expected)) << text << " read " << value;
        // Read once as a double, with the float beside it: both as the C library reads them.
        const char* q = text.data();
        double wide = 0;
        float single = 0;
        // The float beside the double must equal the one rounded straight from the text, also on
        // midpoint texts, where narrowing the double could round a second time.
        ASSERT_EQ(facefold::read_number(q, text.data() + text.size(), wide, single),
                  number_status::ok)
            << text;
        ASSERT_EQ(q, p) << text;
        ASSERT_TRUE(same_float(single, expected)) << text << " read " << single;
        const double expected_wide = std::strtod(text.c_str(), nullptr);
        ASSERT_EQ(std::memcmp(&wide, &expected_wide, sizeof wide), 0) << text;

        char mine[facefold::number_text_capacity];
        *facefold::write_six_decimals(mine, value) = '\0';
        char theirs[facefold::number_text_capacity];
        std::snprintf(theirs, sizeof theirs, "%f", static_cast<double>(value));
        ASSERT_STREQ(mine, theirs) << text;
        ++compared;
    }
    // Every finite float pattern the texts above rarely reach: print side only.
    for (int i = 0; i < 200000; ++i) {
        const std::uint32_t bits = static_cast<std::uint32_t>(rng());
        float value;
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value)) {
            continue;
        }
        char mine[facefold::number_text_capacity];
        *facefold::write_six_decimals(mine, value) = '\0';
        char theirs[facefold::number_text_capacity];
        std::snprintf(theirs, sizeof theirs, "%f", static_cast<double>(value));
        ASSERT_STREQ(mine, theirs) << bits;
    }
    // Overflowing texts are skipped above; this bound makes sure that they do not leave the
    // comparison with too few cases.
    EXPECT_GT(compared, 250000);
}

// Nine significant digits are kept and trailing zeros of a fraction dropped: 359.99999999 rounds
// to 360.000000 and is written "360". Integer places past the ninth digit are filled with zeros,
// as in 123456789000.
TEST(WriteNineDigits, PlainAndShort) {
    const plain_case cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {16, "16"},
        {-0.5, "-0.5"},
        {0.1, "0.1"},
        {1.0 / 3, "0.333333333"},
        {359.99999999, "360"},
        {123456789012.0, "123456789000"},
        {-6.12303e-17, "-0.0000000000000000612303"},
        {0.000123456789123, "0.000123456789"},
        {99999.999995, "100000"},
    };
    char text[facefold::number_text_capacity];
    for (const plain_case& c : cases) {
        *facefold::write_nine_digits(text, c.value) = '\0';
        EXPECT_STREQ(text, c.text);
    }
    // Against the C library's nine digits, over every kind of double.
    std::mt19937_64 rng(9);
    for (int i = 0; i < 200000; ++i) {
        const std::uint64_t bits = rng();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value)) {
            continue;
        }
        char theirs[64];
        std::snprintf(theirs, sizeof theirs, "%.9g", value);
        char mine[facefold::number_text_capacity + 1];
        *facefold::write_nine_digits(mine, value) = '\0';
        ASSERT_EQ(std::strpbrk(mine, "eE"), nullptr) << mine;
        // The "%.9g" text may carry an exponent, which ours must not, so the two are compared as
        // values and not as characters.
        ASSERT_EQ(std::strtod(mine, nullptr), std::strtod(theirs, nullptr)) << theirs;
        const std::size_t length = std::strlen(mine);
        // Zeros at the end are barred only behind a point; in an integer they hold places.
        if (std::strchr(mine, '.') != nullptr) {
            ASSERT_NE(mine[length - 1], '0') << mine;
            ASSERT_NE(mine[length - 1], '.') << mine;
        }
    }
}

// Plane points: whatever is written reads back as the same double, in plain
// notation, and an integral value is written as an integer.
TEST(NumberText, PlainTextReadsBackExactly) {
    std::mt19937_64 rng(7);
    for (int i = 0; i < 200000; ++i) {
        const std::uint64_t bits = rng();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value)) {
            continue;
        }
        // Every other value becomes a 32-bit integer divided by 2^0 to 2^19, such as 3 / 2 = 1.5,
        // since random bit patterns seldom give numbers of such ordinary size.
        if (i % 2 == 0) {
            value = std::ldexp(static_cast<double>(static_cast<std::int32_t>(rng())),
                               -static_cast<int>(rng() % 20));
        }
        char text[facefold::number_text_capacity + 1];
        *facefold::write_plain(text, value) = '\0';
        ASSERT_EQ(std::strpbrk(text, "eE"), nullptr) << text;
        // The comparison by == is needed for negative zero, which is written "0" and reads back as
        // positive zero.
        ASSERT_EQ(std::strtod(text, nullptr), value) << text;
        if (std::trunc(value) == value) {
            ASSERT_EQ(std::strchr(text, '.'), nullptr) << text;
        }
    }
}

} // namespace
