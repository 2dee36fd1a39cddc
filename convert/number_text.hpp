// Reading and writing the numbers of a face line without the C locale: the
// grammar is fixed, the conversions are correctly rounded on every platform.
#pragma once

#include <cstddef>

namespace facefold {

// Length of the number at the start of [first, last), 0 when there is none.
// Grammar: optional sign, digits with an optional "." and fraction (at least
// one digit in all), then an exponent only when e/E is followed by an
// optional sign and at least one digit.
std::size_t scan_number(const char* first, const char* last);

enum class number_status { ok, no_number, out_of_range };

// Reads the number at `first`, rounded once from its decimal text to the
// nearest value of the type. A value too large for the type is out_of_range;
// one too small becomes zero with its sign. On ok, `first` moves past it.
number_status read_number(const char*& first, const char* last, float& value);
number_status read_number(const char*& first, const char* last, double& value);

// Reads the number once as a double and gives, beside it, the value that
// reading it as a float gives (the nearest float to the decimal text, not to
// the double). A value too large for a float is out_of_range.
number_status read_number(const char*& first, const char* last, double& value, float& single);

// Room for any text the writers below produce (a double in plain notation
// needs at most 1 + 309 digits, or "0." and 324 more).
constexpr std::size_t number_text_capacity = 400;

// printf("%f") of the value widened to double: six decimals, correctly rounded.
char* write_six_decimals(char* out, float value);

// An integral value as an integer ("-0" as "0"), any other as the shortest
// plain decimal that reads back as the same double.
char* write_plain(char* out, double value);

// At most nine significant digits in plain notation: no exponent, no
// trailing zeros, no bare point, "-0" as "0".
char* write_nine_digits(char* out, double value);

} // namespace facefold
