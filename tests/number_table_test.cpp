// The numbers of a face line read and written on every standard library
// alike: each text's double and float, and what the three writers make of
// them (six decimals of the float, nine significant digits and the
// shortest plain text of the double). The forms were taken from the C
// library's strtod, strtof and printf, which round exactly.
#include "number_reference.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// One text with both values it must read as and the three texts that must be written from them.
// The values are hexadecimal literals, which name the expected bits exactly, so no decimal
// conversion by the compiler enters the comparison.
struct number_row {
    const char* text;
    double value;
    // Rounded from the text itself, not from the double. For 1.00000005960464477539062500001 the
    // double is 1 + 2^-24, exactly between two floats, and rounding that to even would give 1; the
    // text lies just above the midpoint, so the float is 0x1.000002p+0.
    float single;
    // Made from the float, so it shows the float's own error: 100000.05 is held as 100000.046875
    // and is written that way.
    const char* six_decimals;
    // Trailing zeros are dropped and no exponent is used, so digits past the ninth become zeros in
    // a large integer: 9007199254740992 gives 9007199250000000. Minus zero loses its sign here and
    // in the plain text, but keeps it in the six decimals.
    const char* nine_digits;
    // A large integer is written with its exact digits rather than the fewest: 1e23 gives
    // 99999999999999991611392, the value the double really holds.
    const char* plain;
};

// Halfway cases of the float (16777217; 1 + 2^-24 and just above it; 2^-150)
// and of the double (2^53 + 1 and just above it), the range's ends,
// subnormals, the forms of %g, %f and of the shortest round trip, -0, a
// leading plus, a bare point at either end.
const number_row rows[] = {
    {"0.1", 0x1.999999999999ap-4, 0x1.99999ap-4f, "0.100000", "0.1", "0.1"},
    {"16777217", 0x1.000001p+24, 0x1p+24f, "16777216.000000", "16777217", "16777217"},
    {"1e-45", 0x1.6d601ad376ab9p-150, 0x1p-149f, "0.000000",
     "0.000000000000000000000000000000000000000000001",
     "0.000000000000000000000000000000000000000000001"},
    {"3.4028235e38", 0x1.fffffe54daff8p+127, 0x1.fffffep+127f,
     "340282346638528859811704183484516925440.000000", "340282350000000000000000000000000000000",
     "340282349999999991754788743781432688640"},
    {"-0", -0x0p+0, -0x0p+0f, "-0.000000", "0", "0"},
    {"+7", 0x1.cp+2, 0x1.cp+2f, "7.000000", "7", "7"},
    {".5", 0x1p-1, 0x1p-1f, "0.500000", "0.5", "0.5"},
    {"5.", 0x1.4p+2, 0x1.4p+2f, "5.000000", "5", "5"},
    {"6.12303e-017", 0x1.1a5ffaa7374a4p-54, 0x1.1a5ffap-54f, "0.000000", "0.0000000000000000612303",
     "0.0000000000000000612303"},
    {"4.38542e-07", 0x1.d6e181cf252fp-22, 0x1.d6e182p-22f, "0.000000", "0.000000438542",
     "0.000000438542"},
    {"5.55112e-17", 0x1.00000ebd4c752p-54, 0x1.00000ep-54f, "0.000000", "0.0000000000000000555112",
     "0.0000000000000000555112"},
    {"-16.8809", -0x1.0e182a9930be1p+4, -0x1.0e182ap+4f, "-16.880899", "-16.8809", "-16.8809"},
    {"359.979", 0x1.67fa9fbe76c8bp+8, 0x1.67faap+8f, "359.979004", "359.979", "359.979"},
    {"2.22045e-16", 0x1.00001dd9dc7d3p-52, 0x1.00001ep-52f, "0.000000", "0.000000000000000222045",
     "0.000000000000000222045"},
    {"0.30000000000000004", 0x1.3333333333334p-2, 0x1.333334p-2f, "0.300000", "0.3",
     "0.30000000000000004"},
    {"-0.7071067811865476", -0x1.6a09e667f3bcdp-1, -0x1.6a09e6p-1f, "-0.707107", "-0.707106781",
     "-0.7071067811865476"},
    {"1.00000005960464477539062500001", 0x1.000001p+0, 0x1.000002p+0f, "1.000000", "1.00000006",
     "1.0000000596046448"},
    {"1.000000059604644775390625", 0x1.000001p+0, 0x1p+0f, "1.000000", "1.00000006",
     "1.0000000596046448"},
    // Seventeen digits read the fast way, whose double is a float's halfway
    // point: only the text tells the float.
    {"1.0000000596046448", 0x1.000001p+0, 0x1.000002p+0f, "1.000000", "1.00000006",
     "1.0000000596046448"},
    {"1.0000000596046447", 0x1.000001p+0, 0x1p+0f, "1.000000", "1.00000006", "1.0000000596046448"},
    {"9007199254740993", 0x1p+53, 0x1p+53f, "9007199254740992.000000", "9007199250000000",
     "9007199254740992"},
    {"9007199254740993.000001", 0x1.0000000000001p+53, 0x1p+53f, "9007199254740992.000000",
     "9007199250000000", "9007199254740994"},
    {"4.9e-324", 0x0.0000000000001p-1022, 0x0p+0f, "0.000000",
     "0."
     "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "00000000000000000000000000000000000000000000494065646",
     "0."
     "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "000000000000000000000000000000000000000000005"},
    {"1e23", 0x1.52d02c7e14af6p+76, 0x1.52d02cp+76f, "99999997781963083612160.000000",
     "100000000000000000000000", "99999999999999991611392"},
    {"123456789012345678", 0x1.b69b4ba630f35p+56, 0x1.b69b4cp+56f, "123456790519087104.000000",
     "123456789000000000", "123456789012345680"},
    {"-128.000000", -0x1p+7, -0x1p+7f, "-128.000000", "-128", "-128"},
    {"176.2940", 0x1.6096872b020c5p+7, 0x1.609688p+7f, "176.294006", "176.294", "176.294"},
    {"1.401298464324817e-45", 0x1p-149, 0x1p-149f, "0.000000",
     "0.00000000000000000000000000000000000000000000140129846",
     "0.000000000000000000000000000000000000000000001401298464324817"},
    {"7.006492321624085e-46", 0x1p-150, 0x0p+0f, "0.000000",
     "0.000000000000000000000000000000000000000000000700649232",
     "0.0000000000000000000000000000000000000000000007006492321624085"},
    {"0.99999999999999994", 0x1.fffffffffffffp-1, 0x1p+0f, "1.000000", "1", "0.9999999999999999"},
    {"100000.05", 0x1.86a00cccccccdp+16, 0x1.86a00cp+16f, "100000.046875", "100000.05",
     "100000.05"},
    {"-0.000000", -0x0p+0, -0x0p+0f, "-0.000000", "0", "0"},
};

// Compares bytes because == takes -0 and 0 as equal, and the rows for minus zero must tell them
// apart.
bool same_bits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
// A separate overload keeps the float at its own width. A call that mixes a float with a double is
// ambiguous and does not compile, so neither side can be widened unnoticed.
bool same_bits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Runs a writer on a fresh buffer and returns what it wrote. The writer takes the start of the
// buffer and returns the end of its text; the length comes from that pointer, so no terminating
// zero is needed.
template <typename Writer> std::string written(Writer write) {
    char text[facefold::number_text_capacity];
    const char* const end = write(text);
    return std::string(text, static_cast<std::size_t>(end - text));
}

// Reads each text twice, once for the double with its float and once for the double with its
// scanned parts, then writes the results in every form. A failed read ends the test, since the
// values would mean nothing; a wrong value or text is reported and the remaining rows still run.
TEST(NumberTable, EveryTextReadsAndWritesAsTheTableSays) {
    for (const number_row& row : rows) {
        const std::string text = row.text;
        const char* p = text.c_str();
        double value = 0;
        float single = 0;
        ASSERT_EQ(facefold::read_terminated(p, value, single), facefold::number_status::ok)
            << row.text;
        // The whole text must be consumed, including a point at its end, as in the row for 5.
        EXPECT_EQ(p, text.c_str() + text.size()) << row.text;
        EXPECT_TRUE(same_bits(value, row.value)) << row.text;
        EXPECT_TRUE(same_bits(single, row.single)) << row.text;
        // A second pointer from the start, because the first read has moved its own to the end.
        const char* q = text.c_str();
        facefold::number_parts parts;
        double again = 0;
        ASSERT_EQ(facefold::read_terminated(q, again, parts), facefold::number_status::ok);
        EXPECT_TRUE(same_bits(again, row.value)) << row.text;

        EXPECT_EQ(written([&](char* out) { return facefold::write_six_decimals(out, single); }),
                  row.six_decimals)
            << row.text;
        EXPECT_EQ(written([&](char* out) { return facefold::write_nine_digits(out, value); }),
                  row.nine_digits)
            << row.text;
        EXPECT_EQ(written([&](char* out) { return facefold::write_plain(out, value); }), row.plain)
            << row.text;
        // The text's digits are now at hand, yet the result must match the writer that has only
        // the double: 176.2940 still loses its zero, and 1.0000000596046447 still ends in 8.
        EXPECT_EQ(written([&](char* out) { return facefold::write_plain(out, value, parts); }),
                  row.plain)
            << row.text;
    }
}

// The first two texts fit a double but not a float: 3.40282357e38 lies just past the point where
// rounding still gives the largest float, while 3.4028235e38 in the table reads as that float.
// 1e309 exceeds the double too, and the last exponent does not fit a 64-bit integer. Values too
// small are not refused: 4.9e-324 reads with a float of zero.
TEST(NumberTable, ValuesBeyondTheRangeAreNoNumbers) {
    for (const char* text : {"3.40282357e38", "-1e39", "1e309", "-1e99999999999999999999"}) {
        const std::string t = text;
        const char* p = t.c_str();
        double value = 0;
        float single = 0;
        EXPECT_EQ(facefold::read_terminated(p, value, single),
                  facefold::number_status::out_of_range)
            << text;
    }
}

} // namespace
