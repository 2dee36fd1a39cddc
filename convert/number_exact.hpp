// The general routines behind the fast ways of number_text, which fall back
// on them wherever they cannot prove their result. Only number_text.cpp and
// the tests, which hold the two against each other, include this.
#pragma once

#include "convert/number_text.hpp"

namespace facefold {

// The number at `first` in [first, last), rounded once from its decimal text
// to the nearest value of the type: the float alone, the double alone, or
// the double and the float beside it. Statuses and `first` as the fast
// readers of number_text.hpp give them.
number_status read_number_exact(const char*& first, const char* last, float& value);
number_status read_number_exact(const char*& first, const char* last, double& value);
number_status read_number_exact(const char*& first, const char* last, double& value, float& single);

// write_plain and write_nine_digits by the general routine.
char* write_plain_exact(char* out, double value);
char* write_nine_digits_exact(char* out, double value);

} // namespace facefold
