#include "convert/number_text.hpp"

#include "convert/digits.hpp"
#include "convert/fast_paths.hpp"
#include "convert/long_decimal.hpp"
#include "convert/number_exact.hpp"
#include "convert/number_parts.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

#include <fast_float/fast_float.h>
#include <fmt/compile.h>
#include <fmt/format.h>

// The exact ways below rely on each operation being rounded once, in the
// type it is declared in (no wider intermediate, as x87 code had), and to
// nearest, the default mode that the program never changes.
static_assert(FLT_EVAL_METHOD == 0, "float and double operations evaluate in their own precision");

namespace facefold {
namespace {

// Whether the number of the grammar at [first, last), not zero, is 1 or
// more in magnitude: whether the decimal exponent of its first significant
// digit is at least 0 (2 for 125, -1 for 0.05e1, 3 for 2e3).
bool at_least_one(const char* first, const char* last) {
    const number_parts n = scan_parts(first, last);
    const char* p = n.begin + (*n.begin == '+' || *n.begin == '-');
    int significant = 0; // digits before the first significant one
    for (; p != n.end && (*p == '0' || *p == '.'); ++p) {
        significant += *p == '0';
    }
    const long long written = static_cast<long long>(n.exponent) + n.fraction();
    return n.whole - 1 - significant + written >= 0;
}

// The value of the text [first, last) of the grammar, rounded once to the
// nearest value of the type by fast_float, which follows std::from_chars's
// rules on every standard library (some lack the floating-point from_chars).
// fast_float takes no plus sign. A value beyond the type's range is
// out_of_range, and one below it a zero with its sign: fast_float gives
// them as an infinity and a zero, or, in later versions, as
// result_out_of_range.
template <typename T> number_status read_any(const char*& first, const char* last, T& value) {
    const std::size_t length = scan_number(first, last);
    if (length == 0) {
        return number_status::no_number;
    }
    const char* end = first + length;
    const char* digits = *first == '+' ? first + 1 : first;
    T parsed{};
    const fast_float::from_chars_result result =
        fast_float::from_chars(digits, end, parsed, fast_float::chars_format::general);
    if (result.ptr != end ||
        (result.ec != std::errc() && result.ec != std::errc::result_out_of_range)) {
        return number_status::no_number;
    }
    if (std::isinf(parsed) ||
        (result.ec == std::errc::result_out_of_range && at_least_one(first, end))) {
        return number_status::out_of_range;
    }
    if (result.ec == std::errc::result_out_of_range) {
        parsed = *first == '-' ? -T(0) : T(0);
    }
    value = parsed;
    first = end;
    return number_status::ok;
}

} // namespace

namespace {

// The value of `n` by a fast way that proves it: one step, or the exact
// comparison for a long decimal. Inlined into each reader, since one step
// settles most numbers of a face and a call for it shows on the face path.
FACEFOLD_ALWAYS_INLINE bool fast_value(const number_parts& n, double& value) {
    if (value_in_one_step(n, value)) {
        return true;
    }
    double magnitude = 0;
    if (!long_decimal_magnitude(n, magnitude)) {
        return false;
    }
    value = n.negative ? -magnitude : magnitude;
    return true;
}

} // namespace

std::size_t scan_number(const char* first, const char* last) {
    const number_parts n = scan_parts(first, last);
    return n.end == nullptr ? 0 : static_cast<std::size_t>(n.end - first);
}

FACEFOLD_NOINLINE number_status read_number_exact(const char*& first, const char* last,
                                                  float& value) {
    return read_any(first, last, value);
}

FACEFOLD_NOINLINE number_status read_number_exact(const char*& first, const char* last,
                                                  double& value) {
    return read_any(first, last, value);
}

namespace {

// Rounding decimal -> double -> float differs from rounding decimal -> float
// only when the double lands exactly halfway between two floats, since every
// such midpoint is itself a double.
bool is_float_midpoint(double d) {
    const float f = static_cast<float>(d);
    if (static_cast<double>(f) == d) {
        return false;
    }
    const float other = std::nextafter(f, d < f ? -FLT_MAX : FLT_MAX);
    return static_cast<double>(f) + static_cast<double>(other) == 2 * d;
}

} // namespace

FACEFOLD_NOINLINE number_status read_number_exact(const char*& first, const char* last,
                                                  double& value, float& single) {
    const char* p = first;
    double d = 0;
    const number_status status = read_any(p, last, d);
    if (status != number_status::ok) {
        return status;
    }
    const double magnitude = std::fabs(d);
    if (magnitude > float_overflow) {
        return number_status::out_of_range;
    }
    float f = 0;
    if (magnitude < float_overflow && !is_float_midpoint(d)) {
        f = static_cast<float>(d);
    } else {
        const char* q = first;
        const number_status again = read_any(q, last, f);
        if (again != number_status::ok) {
            return again;
        }
    }
    value = d;
    single = f;
    first = p;
    return number_status::ok;
}

// The writers below go through {fmt}, which formats alike on every standard
// library (some lack the floating-point to_chars) and rounds exactly. They
// are the rare ways, kept out of line: inlined, {fmt}'s code would swell
// every caller.

FACEFOLD_NOINLINE char* write_six_decimals_exact(char* out, float value) {
    return fmt::format_to(out, FMT_COMPILE("{:.6f}"), static_cast<double>(value));
}

FACEFOLD_NOINLINE shortest_decimal shortest_digits(double value) {
    // {fmt}'s shortest form, fixed or with an exponent as it chooses, taken
    // apart into its digits and the exponent of the first.
    char text[32];
    const char* const end = fmt::format_to(text, FMT_COMPILE("{}"), value);
    shortest_decimal d;
    int point = -1; // digits before the point, where there is one
    const char* p = text + (*text == '-');
    bool leading = true;
    int skipped = 0; // zeros before the first significant digit
    for (; p != end && *p != 'e'; ++p) {
        if (*p == '.') {
            point = d.count + skipped;
        } else if (leading && *p == '0') {
            ++skipped;
        } else {
            leading = false;
            d.digits[d.count++] = *p;
        }
    }
    int written = 0;
    if (p != end) {
        const bool negative = p[1] == '-';
        for (p += 2; p != end; ++p) {
            written = written * 10 + (*p - '0');
        }
        written = negative ? -written : written;
    }
    const int whole = point < 0 ? d.count + skipped : point; // digits before the point
    d.exponent = whole - skipped - 1 + written;
    while (d.count > 1 && d.digits[d.count - 1] == '0') {
        --d.count;
    }
    return d;
}

FACEFOLD_NOINLINE char* write_plain_exact(char* out, double value) {
    if (value == 0) {
        *out = '0'; // "-0" too
        return out + 1;
    }
    if (std::trunc(value) == value) {
        return fmt::format_to(out, FMT_COMPILE("{:.0f}"), value); // every digit, exact
    }
    // A value with a fraction lies below 2^52: its shortest digits reach
    // past the point.
    const shortest_decimal d = shortest_digits(value);
    if (value < 0) {
        *out++ = '-';
    }
    if (d.exponent < 0) {
        *out++ = '0';
        *out++ = '.';
        for (int z = -1; z > d.exponent; --z) {
            *out++ = '0';
        }
        std::memcpy(out, d.digits, static_cast<std::size_t>(d.count));
        return out + d.count;
    }
    const auto whole = static_cast<std::size_t>(d.exponent + 1);
    std::memcpy(out, d.digits, whole);
    out += whole;
    *out++ = '.';
    std::memcpy(out, d.digits + whole, d.count - whole);
    return out + (d.count - whole);
}

FACEFOLD_NOINLINE char* write_nine_digits_exact(char* out, double value) {
    if (value == 0 || !std::isfinite(value)) {
        // No number of the grammar stands for infinity; callers write only
        // finite values.
        *out = '0'; // "-0" too
        return out + 1;
    }
    // d.dddddddde[+-]x...: nine digits and the exponent of the first.
    char text[32];
    const char* end = fmt::format_to(text, FMT_COMPILE("{:.8e}"), value);
    const char* p = text;
    if (*p == '-') {
        *out++ = '-';
        ++p;
    }
    char digits[9];
    int count = 0;
    for (; *p != 'e'; ++p) {
        if (*p != '.') {
            digits[count++] = *p;
        }
    }
    int exponent = 0;
    for (const char* q = p + 2; q != end; ++q) {
        exponent = exponent * 10 + (*q - '0');
    }
    exponent = p[1] == '-' ? -exponent : exponent;
    while (count > 1 && digits[count - 1] == '0') {
        --count;
    }
    if (exponent < 0) {
        *out++ = '0';
        *out++ = '.';
        for (int z = -1; z > exponent; --z) {
            *out++ = '0';
        }
        for (int d = 0; d < count; ++d) {
            *out++ = digits[d];
        }
        return out;
    }
    for (int d = 0; d <= exponent; ++d) {
        *out++ = d < count ? digits[d] : '0';
    }
    if (count > exponent + 1) {
        *out++ = '.';
        for (int d = exponent + 1; d < count; ++d) {
            *out++ = digits[d];
        }
    }
    return out;
}

namespace {

// The float that reading the text as a float gives, from the correctly
// rounded double: the same unless the double lies exactly halfway between
// two floats (see is_float_midpoint).
number_status single_from_double(const char* first, const char* last, double d, float& single) {
    if (std::fabs(d) > float_overflow) {
        return number_status::out_of_range;
    }
    if (float_beside(d, single)) {
        return number_status::ok;
    }
    const char* q = first;
    return read_any(q, last, single);
}

// The double of the number that `n` scanned, the fast way where it is
// exact, else the general way on its text.
FACEFOLD_ALWAYS_INLINE number_status value_of(const number_parts& n, double& value) {
    if (fast_paths && fast_value(n, value)) {
        return number_status::ok;
    }
    const char* p = n.begin;
    return read_number_exact(p, n.end, value);
}

// The same with the float beside the double.
FACEFOLD_ALWAYS_INLINE number_status value_of(const number_parts& n, double& value, float& single) {
    double d = 0;
    if (!fast_paths || !fast_value(n, d)) {
        const char* p = n.begin;
        return read_number_exact(p, n.end, value, single);
    }
    const number_status status = single_from_double(n.begin, n.end, d, single);
    if (status == number_status::ok) {
        value = d;
    }
    return status;
}

// Scans the number at `first` into `parts` and reads its value, with the
// float beside it where `single` is given. The scan runs to the first byte
// that belongs to no number, so the text needs no bound.
template <typename... Single>
FACEFOLD_ALWAYS_INLINE number_status read_scanned(const char*& first, number_parts& parts,
                                                  double& value, Single&... single) {
    parts = scan_parts(first);
    if (parts.end == nullptr) {
        return number_status::no_number;
    }
    const number_status status = value_of(parts, value, single...);
    if (status == number_status::ok) {
        first = parts.end;
    }
    return status;
}

} // namespace

number_status read_terminated(const char*& first, double& value, float& single) {
    number_parts parts;
    return read_scanned(first, parts, value, single);
}
number_status read_terminated(const char*& first, double& value, number_parts& parts) {
    return read_scanned(first, parts, value);
}

number_status number_value(const number_parts& parts, double& value) {
    return value_of(parts, value);
}
number_status number_value(const number_parts& parts, double& value, float& single) {
    return value_of(parts, value, single);
}

char* write_plain(char* out, double value) {
    if (value == 0) {
        *out = '0'; // "-0" too
        return out + 1;
    }
    const double magnitude = std::fabs(value);
    if (fast_paths && magnitude < 9007199254740992.0 && std::trunc(magnitude) == magnitude) {
        if (value < 0) {
            *out++ = '-';
        }
        return write_unsigned(out,
                              static_cast<std::uint64_t>(static_cast<std::int64_t>(magnitude)));
    }
    return write_plain_exact(out, value);
}

char* write_plain(char* out, double value, const number_parts& parts) {
    const bool shortest =
        fast_paths &&
        (parts.shortest_digits() || is_shortest_long_decimal(parts, value < 0 ? -value : value));
    if (parts.exponent == 0 && shortest) {
        // An integer as written, and exact in a double.
        if (parts.negative && parts.mantissa != 0) {
            *out++ = '-';
        }
        return write_unsigned(out, parts.mantissa);
    }
    // With at most 15 significant digits the text's own digits are the
    // shortest that read back as the value: no two such decimals share a
    // double. Below the normal range a double holds fewer digits.
    if (!shortest || parts.exponent > 0 || parts.mantissa == 0 || std::fabs(value) < 0x1p-1022) {
        return write_plain(out, value);
    }
    std::uint64_t m = parts.mantissa;
    int exponent = parts.exponent;
    while (m % 10 == 0) {
        m /= 10;
        ++exponent;
    }
    if (exponent >= 0) {
        return write_plain(out, value);
    }
    char text[20];
    char* const end = write_unsigned(text, m);
    const int count = static_cast<int>(end - text);
    if (parts.negative) {
        *out++ = '-';
    }
    const int whole = count + exponent; // digits before the point
    if (whole > 0) {
        std::memcpy(out, text, static_cast<std::size_t>(whole));
        out += whole;
        *out++ = '.';
        std::memcpy(out, text + whole, static_cast<std::size_t>(count - whole));
        return out + (count - whole);
    }
    *out++ = '0';
    *out++ = '.';
    for (int z = whole; z < 0; ++z) {
        *out++ = '0';
    }
    std::memcpy(out, text, static_cast<std::size_t>(count));
    return out + count;
}

namespace {

// The nine significant digits of a non-zero magnitude as n x 10^-decimals,
// where with decimals n has nine digits and may end in zeros, which the
// writer drops; false where only the general routine can tell.
bool nine_digit_decimal(double magnitude, std::uint64_t& n, int& decimals) {
    if (!(magnitude >= 1e-13 && magnitude < 1e9)) {
        return false;
    }
    // The callers take integers their own way first; one that comes here
    // comes out as itself times a power of ten, which the writer and the
    // reader make the integer again.
    // Decimals that leave nine significant digits: magnitude x 10^decimals
    // lies in [10^8, 10^9). floor(log10(magnitude)) is d or d + 1 for d from
    // the binary exponent: at 8 - d decimals the product lies in [10^8, 10^9)
    // or, for d + 1, at or above 10^9, and one decimal fewer mends that. A
    // product rounded up to 10^9 takes one decimal fewer too, and then
    // rounds to the nine digits 100000000, the same value.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const int binary_exponent = static_cast<int>((bits >> 52) & 0x7FF) - 1023; // normal here
    // floor(e log10 2) = floor(e x 78913 / 2^18) for |e| < 1650.
    const int d = binary_exponent >= 0 ? binary_exponent * 78913 >> 18
                                       : -((-binary_exponent * 78913 + (1 << 18) - 1) >> 18);
    int k = 8 - d; // in [0, 22] over the range above
    double scaled = magnitude * powers_of_ten[k];
    if (scaled >= 1e9) {
        --k; // floor(log10(magnitude)) is d + 1
        scaled = magnitude * powers_of_ten[k];
    }
    // One rounding made `scaled`, an error below 2^-23 at this size: near a
    // halfway case that error could change the rounding, so those go the
    // exact way. Below 2^63 here: the signed conversions are single
    // instructions, the unsigned ones are not.
    if (scaled >= 1e9 ||
        std::fabs(scaled - static_cast<double>(static_cast<std::int64_t>(scaled)) - 0.5) < 1e-6) {
        return false;
    }
    // Rounding up to 10^9 (0.9999999999999998 to 1) gives the nine digits
    // 100000000 of the next power of ten.
    auto m = static_cast<std::uint64_t>(static_cast<std::int64_t>(round_half_even(scaled)));
    if (m > 1000000000) {
        return false;
    }
    n = m;
    decimals = k;
    return true;
}

// The nine digits of `n` (below 10^9), zeros before it, in text[0] to text[8].
// The last eight are split in one word, each step dividing every lane at
// once: two lanes of four digits, four of two, eight of one. A lane's
// quotient by 100 (by 10) is its product with 10486 (103) shifted by 20
// (10), exact for lanes below 10^4 (10^2), and no product reaches the next
// lane's bits that the shift keeps.
void put_nine_digits(char* text, std::uint32_t n) {
    const std::uint32_t low = n % 100000000;
    text[0] = static_cast<char>('0' + n / 100000000);
    std::uint64_t lanes = (low / 10000) | (std::uint64_t{low % 10000} << 32);
    std::uint64_t quotients = ((lanes * 10486) >> 20) & 0x0000007F0000007Fu;
    lanes = quotients | ((lanes - quotients * 100) << 16);
    quotients = ((lanes * 103) >> 10) & 0x000F000F000F000Fu;
    lanes = quotients | ((lanes - quotients * 10) << 8);
    store_word(text + 1, lanes | 0x3030303030303030u);
}

int digit_count(std::uint32_t n) {
    return 1 + (n >= 10) + (n >= 100) + (n >= 1000) + (n >= 10000) + (n >= 100000) +
           (n >= 1000000) + (n >= 10000000) + (n >= 100000000);
}

// How many of the last eight of the nine digits are zeros that end them.
int ending_zeros(const char* text) {
    const std::uint64_t differs = load_word(text + 1) ^ 0x3030303030303030u;
    // The last digit is the word's highest byte.
    return differs == 0 ? 8 : static_cast<int>(63 - highest_set_bit(differs)) >> 3;
}

} // namespace

char* write_nine_digits_general(char* out, double value) {
    if (value == 0) {
        *out = '0';
        return out + 1;
    }
    std::uint64_t n = 0;
    int decimals = 0;
    if (!fast_paths || !nine_digit_decimal(std::fabs(value), n, decimals)) {
        return write_nine_digits_exact(out, value);
    }
    if (n == 1000000000 && decimals > 0) {
        n /= 10; // rounded up to the next power of ten
        --decimals;
    }
    if (n >= 1000000000) {
        return write_nine_digits_exact(out, value);
    }
    if (value < 0) {
        *out++ = '-';
    }
    // The digits are put together in fixed pieces of 16 bytes, which may
    // write past the text's end: never past 32 bytes from `out`.
    char text[32];
    put_nine_digits(text, static_cast<std::uint32_t>(n));
    // With decimals, nine digits: the value times 10^decimals lies in [10^8, 10^9).
    const int count = decimals == 0 ? digit_count(static_cast<std::uint32_t>(n)) : 9;
    const char* const digits = text + 9 - count;
    const int dropped = std::min(ending_zeros(text), decimals); // no trailing zeros
    const int shown = decimals - dropped;
    const int whole = count - decimals;
    if (whole > 0) {
        std::memcpy(out, digits, 16);
        out += whole;
        if (shown == 0) {
            return out;
        }
        *out = '.';
        std::memcpy(out + 1, digits + whole, 16);
        return out + 1 + shown;
    }
    // At most twelve zeros after the point: nine digits of at least 1e-13.
    std::memcpy(out, "0.00000000000000", 16);
    out += 2 - whole;
    std::memcpy(out, digits, 16);
    return out + count - dropped;
}

double nine_digits_general(double value) {
    if (value == 0 || !std::isfinite(value)) {
        return value == 0 ? 0 : value;
    }
    std::uint64_t n = 0;
    int decimals = 0;
    if (fast_paths && nine_digit_decimal(std::fabs(value), n, decimals)) {
        // What reading the written text gives: one correctly rounded division.
        const double rounded = static_cast<double>(n) / powers_of_ten[decimals];
        return value < 0 ? -rounded : rounded;
    }
    char text[number_text_capacity];
    const char* end = write_nine_digits_exact(text, value);
    const char* p = text;
    double rounded = 0;
    read_number_exact(p, end, rounded);
    return rounded;
}

} // namespace facefold
