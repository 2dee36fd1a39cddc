#include "convert/number_text.hpp"

#include "convert/digits.hpp"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

// The exact ways below rely on each operation being rounded once, in the
// type it is declared in (no wider intermediate, as x87 code had), and to
// nearest, the default mode that the program never changes.
static_assert(FLT_EVAL_METHOD == 0, "float and double operations evaluate in their own precision");

namespace facefold {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

const char* skip_digits(const char* p, const char* last) {
    while (p != last && is_digit(*p)) {
        ++p;
    }
    return p;
}

const char* skip_zeros(const char* p, const char* last) {
    while (p != last && *p == '0') {
        ++p;
    }
    return p;
}

// Decimal exponent of the first significant digit of a non-zero number token
// (0 for 1.5, -1 for 0.05e1, 3 for 2e3). Only its sign is used: a value of
// magnitude 1 or more cannot underflow, a smaller one cannot overflow. The
// exponent saturates so that absurd exponents cannot wrap.
std::int64_t leading_exponent(const char* p, const char* last) {
    if (*p == '+' || *p == '-') {
        ++p;
    }
    const char* int_begin = p;
    p = skip_digits(p, last);
    const char* first_significant = skip_zeros(int_begin, p);
    const bool integer_part_significant = first_significant != p;
    std::int64_t lead = integer_part_significant ? (p - first_significant) - 1 : 0;
    if (p != last && *p == '.') {
        const char* frac_begin = ++p;
        p = skip_digits(p, last);
        const char* frac_significant = skip_zeros(frac_begin, p);
        if (!integer_part_significant && frac_significant != p) {
            lead = -((frac_significant - frac_begin) + 1);
        }
    }
    std::int64_t exponent = 0;
    if (p != last && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negative = *p == '-';
        if (*p == '+' || *p == '-') {
            ++p;
        }
        for (; p != last && is_digit(*p); ++p) {
            if (exponent < 1000000000000) {
                exponent = exponent * 10 + (*p - '0');
            }
        }
        if (negative) {
            exponent = -exponent;
        }
    }
    return lead + exponent;
}

template <typename T> number_status read_any(const char*& first, const char* last, T& value) {
    const std::size_t length = scan_number(first, last);
    if (length == 0) {
        return number_status::no_number;
    }
    const char* end = first + length;
    // from_chars takes a minus sign but no plus sign.
    const char* digits = *first == '+' ? first + 1 : first;
    T parsed{};
    const std::from_chars_result result =
        std::from_chars(digits, end, parsed, std::chars_format::general);
    if (result.ptr != end && result.ec == std::errc()) {
        return number_status::no_number;
    }
    if (result.ec == std::errc::result_out_of_range) {
        if (leading_exponent(first, end) >= 0) {
            return number_status::out_of_range;
        }
        parsed = *first == '-' ? -T(0) : T(0);
    } else if (result.ec != std::errc()) {
        return number_status::no_number;
    }
    value = parsed;
    first = end;
    return number_status::ok;
}

} // namespace

std::size_t scan_number(const char* first, const char* last) {
    const char* p = first;
    if (p != last && (*p == '+' || *p == '-')) {
        ++p;
    }
    const char* int_begin = p;
    p = skip_digits(p, last);
    std::size_t digit_count = static_cast<std::size_t>(p - int_begin);
    if (p != last && *p == '.') {
        const char* frac_end = skip_digits(p + 1, last);
        digit_count += static_cast<std::size_t>(frac_end - (p + 1));
        if (digit_count != 0) {
            p = frac_end;
        }
    }
    if (digit_count == 0) {
        return 0;
    }
    if (p != last && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        if (q != last && (*q == '+' || *q == '-')) {
            ++q;
        }
        if (q != last && is_digit(*q)) {
            p = skip_digits(q, last);
        }
    }
    return static_cast<std::size_t>(p - first);
}

number_status read_number(const char*& first, const char* last, float& value) {
    return read_any(first, last, value);
}

number_status read_number_exact(const char*& first, const char* last, double& value) {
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

number_status read_number_exact(const char*& first, const char* last, double& value,
                                float& single) {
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

char* write_six_decimals_exact(char* out, float value) {
    return std::to_chars(out, out + number_text_capacity, static_cast<double>(value),
                         std::chars_format::fixed, 6)
        .ptr;
}

char* write_plain_exact(char* out, double value) {
    if (value == 0) {
        *out = '0'; // "-0" too
        return out + 1;
    }
    char* const end = out + number_text_capacity;
    if (std::trunc(value) == value) {
        return std::to_chars(out, end, value, std::chars_format::fixed, 0).ptr;
    }
    return std::to_chars(out, end, value, std::chars_format::fixed).ptr;
}

char* write_nine_digits_exact(char* out, double value) {
    if (value == 0 || !std::isfinite(value)) {
        // No number of the grammar stands for infinity; callers write only
        // finite values.
        *out = '0'; // "-0" too
        return out + 1;
    }
    // d.dddddddde[+-]x...: nine digits and the exponent of the first.
    char text[32];
    const char* end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 8).ptr;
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
    std::from_chars(p[1] == '+' ? p + 2 : p + 1, end, exponent);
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

constexpr double exact_powers_of_ten[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                            1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr std::uint64_t max_exact_integer = std::uint64_t{1} << 53;

// One pass over the text of the number grammar. When all its digits fit in
// 19 decimal digits, `mantissa` x 10^`exponent` is the number exactly.
struct scanned_number {
    const char* end = nullptr; // null: no number
    std::uint64_t mantissa = 0;
    int digits = 0; // significant digits in the mantissa
    int exponent = 0;
    bool negative = false;
    bool exact = true; // all significant digits are in the mantissa
};

// Where the text ends with a NUL, the loops need not test for its end:
// `bounded` false leaves that test out.
template <bool bounded> inline bool before(const char* p, const char* last) {
    return !bounded || p != last;
}

template <bool bounded> inline scanned_number scan(const char* p, const char* last) {
    scanned_number n;
    if (before<bounded>(p, last) && (*p == '+' || *p == '-')) {
        n.negative = *p == '-';
        ++p;
    }
    // Up to 19 digits in all fit in 64 bits, leading zeros and all; more go
    // the general way.
    std::uint64_t m = 0;
    int count = 0;
    for (; before<bounded>(p, last) && is_digit(*p); ++p) {
        m = m * 10 + static_cast<unsigned>(*p - '0');
        ++count;
    }
    if (before<bounded>(p, last) && *p == '.') {
        const char* q = p + 1;
        int fraction = 0;
        for (; before<bounded>(q, last) && is_digit(*q); ++q) {
            m = m * 10 + static_cast<unsigned>(*q - '0');
            ++fraction;
        }
        if (count + fraction != 0) {
            count += fraction;
            n.exponent = -fraction;
            p = q;
        }
    }
    if (count == 0) {
        return n;
    }
    if (before<bounded>(p, last) && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        bool negative_exponent = false;
        if (before<bounded>(q, last) && (*q == '+' || *q == '-')) {
            negative_exponent = *q == '-';
            ++q;
        }
        if (before<bounded>(q, last) && is_digit(*q)) {
            int e = 0;
            for (; before<bounded>(q, last) && is_digit(*q); ++q) {
                if (e < 100000) {
                    e = e * 10 + (*q - '0');
                }
            }
            n.exponent += negative_exponent ? -e : e;
            p = q;
        }
    }
    n.end = p;
    n.exact = count <= 19;
    n.mantissa = m;
    return n;
}

// The classic exact case: an integer of at most 53 bits and a power of ten
// that a double holds exactly give the correctly rounded value in one
// operation.
bool exact_value(const scanned_number& n, double& value) {
    if (!n.exact || n.mantissa > max_exact_integer || n.exponent < -22 || n.exponent > 22) {
        return false;
    }
    double d = static_cast<double>(n.mantissa);
    d = n.exponent < 0 ? d / exact_powers_of_ten[-n.exponent] : d * exact_powers_of_ten[n.exponent];
    value = n.negative ? -d : d;
    return true;
}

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

// A plain integer of up to nine digits ("0", "-1", "16"), the most common
// number of a map, followed by something else than a point or an exponent.
template <bool bounded>
inline bool read_small_integer(const char*& first, const char* last, double& value,
                               std::uint32_t& magnitude, bool& negative) {
    const char* p = first;
    negative = before<bounded>(p, last) && *p == '-';
    if (negative) {
        ++p;
    }
    const char* const digits = p;
    std::uint64_t m = 0;
    while (before<bounded>(p, last) && is_digit(*p)) {
        m = m * 10 + static_cast<unsigned>(*p - '0'); // wraps past 19 digits, never used then
        ++p;
    }
    if (p == digits || p - digits > 9 ||
        (before<bounded>(p, last) && (*p == '.' || *p == 'e' || *p == 'E'))) {
        return false;
    }
    const double d = static_cast<double>(m);
    value = negative ? -d : d;
    magnitude = static_cast<std::uint32_t>(m);
    first = p;
    return true;
}

template <bool bounded>
number_status read_double(const char*& first, const char* last, double& value) {
    std::uint32_t magnitude = 0;
    bool negative = false;
    if (read_small_integer<bounded>(first, last, value, magnitude, negative)) {
        return number_status::ok;
    }
    const scanned_number n = scan<bounded>(first, last);
    if (n.end == nullptr) {
        return number_status::no_number;
    }
    if (!exact_value(n, value)) {
        return read_number_exact(first, last, value);
    }
    first = n.end;
    return number_status::ok;
}

template <bool bounded>
number_status read_point(const char*& first, const char* last, double& value,
                         decimal_digits& digits) {
    std::uint32_t magnitude = 0;
    bool negative = false;
    if (read_small_integer<bounded>(first, last, value, magnitude, negative)) {
        digits.mantissa = magnitude;
        digits.exponent = 0;
        digits.negative = negative;
        digits.shortest = true;
        return number_status::ok;
    }
    const scanned_number n = scan<bounded>(first, last);
    if (n.end == nullptr) {
        return number_status::no_number;
    }
    digits = decimal_digits();
    if (!exact_value(n, value)) {
        return read_number_exact(first, last, value);
    }
    digits.mantissa = n.mantissa;
    digits.exponent = n.exponent;
    digits.negative = n.negative;
    digits.shortest = n.mantissa < 1000000000000000; // at most 15 significant digits
    first = n.end;
    return number_status::ok;
}

template <bool bounded>
number_status read_real(const char*& first, const char* last, double& value, float& single) {
    std::uint32_t magnitude = 0;
    bool negative = false;
    if (read_small_integer<bounded>(first, last, value, magnitude, negative)) {
        // The double is the integer itself, so this is the one rounding.
        single = static_cast<float>(value);
        return number_status::ok;
    }
    const scanned_number n = scan<bounded>(first, last);
    if (n.end == nullptr) {
        return number_status::no_number;
    }
    double d = 0;
    if (!exact_value(n, d)) {
        return read_number_exact(first, last, value, single);
    }
    const number_status status = single_from_double(first, n.end, d, single);
    if (status != number_status::ok) {
        return status;
    }
    value = d;
    first = n.end;
    return number_status::ok;
}

} // namespace

number_status read_number(const char*& first, const char* last, double& value) {
    return read_double<true>(first, last, value);
}
number_status read_number(const char*& first, const char* last, double& value,
                          decimal_digits& digits) {
    return read_point<true>(first, last, value, digits);
}
number_status read_number(const char*& first, const char* last, double& value, float& single) {
    return read_real<true>(first, last, value, single);
}
number_status read_terminated(const char*& first, const char* last, double& value) {
    return read_double<false>(first, last, value);
}
number_status read_terminated(const char*& first, const char* last, double& value,
                              decimal_digits& digits) {
    return read_point<false>(first, last, value, digits);
}
number_status read_terminated(const char*& first, const char* last, double& value, float& single) {
    return read_real<false>(first, last, value, single);
}

char* write_plain(char* out, double value) {
    if (value == 0) {
        *out = '0'; // "-0" too
        return out + 1;
    }
    const double magnitude = std::fabs(value);
    if (magnitude < 9007199254740992.0 && std::trunc(magnitude) == magnitude) {
        if (value < 0) {
            *out++ = '-';
        }
        return write_unsigned(out, static_cast<std::uint64_t>(magnitude));
    }
    return write_plain_exact(out, value);
}

char* write_plain(char* out, double value, const decimal_digits& digits) {
    if (digits.exponent == 0 && digits.shortest) {
        // An integer as written, and exact in a double.
        if (digits.negative && digits.mantissa != 0) {
            *out++ = '-';
        }
        return write_unsigned(out, digits.mantissa);
    }
    // With at most 15 significant digits the text's own digits are the
    // shortest that read back as the value: no two such decimals share a
    // double. Below the normal range a double holds fewer digits.
    if (!digits.shortest || digits.exponent > 0 || digits.mantissa == 0 ||
        std::fabs(value) < 0x1p-1022) {
        return write_plain(out, value);
    }
    std::uint64_t m = digits.mantissa;
    int exponent = digits.exponent;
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
    if (digits.negative) {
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
// trailing zeros dropped; false where only the general routine can tell.
bool nine_digit_decimal(double magnitude, std::uint64_t& n, int& decimals) {
    if (!(magnitude >= 1e-13 && magnitude < 1e9)) {
        return false;
    }
    const auto whole = static_cast<std::uint64_t>(magnitude);
    if (static_cast<double>(whole) == magnitude) {
        n = whole;
        decimals = 0;
        return true;
    }
    // Decimals that leave nine significant digits: magnitude x 10^decimals
    // lies in [10^8, 10^9).
    int k = 0;
    while (magnitude * exact_powers_of_ten[k] < 1e8) {
        ++k;
    }
    const double scaled = magnitude * exact_powers_of_ten[k];
    // One rounding made `scaled`, an error below 2^-23 at this size: near a
    // halfway case that error could change the rounding, so those go the
    // exact way.
    if (scaled >= 1e9 ||
        std::fabs(scaled - static_cast<double>(static_cast<std::uint64_t>(scaled)) - 0.5) < 1e-6) {
        return false;
    }
    std::uint64_t m = static_cast<std::uint64_t>(round_half_even(scaled));
    if (m >= 1000000000) {
        return false;
    }
    while (k > 0 && m % 10 == 0) {
        m /= 10;
        --k;
    }
    n = m;
    decimals = k;
    return true;
}

} // namespace

char* write_nine_digits_general(char* out, double value) {
    if (value == 0) {
        *out = '0';
        return out + 1;
    }
    std::uint64_t n = 0;
    int shown = 0;
    if (!nine_digit_decimal(std::fabs(value), n, shown)) {
        return write_nine_digits_exact(out, value);
    }
    if (value < 0) {
        *out++ = '-';
    }
    char text[20];
    char* const end = write_unsigned(text, n);
    const int count = static_cast<int>(end - text);
    const int whole = count - shown;
    if (whole > 0) {
        std::memcpy(out, text, static_cast<std::size_t>(whole));
        out += whole;
    } else {
        *out++ = '0';
    }
    if (shown == 0) {
        return out;
    }
    *out++ = '.';
    for (int z = whole; z < 0; ++z) {
        *out++ = '0';
    }
    const int from = whole > 0 ? whole : 0;
    std::memcpy(out, text + from, static_cast<std::size_t>(count - from));
    return out + (count - from);
}

double nine_digits_general(double value) {
    if (value == 0 || !std::isfinite(value)) {
        return value == 0 ? 0 : value;
    }
    std::uint64_t n = 0;
    int decimals = 0;
    if (nine_digit_decimal(std::fabs(value), n, decimals)) {
        // What reading the written text gives: one correctly rounded division.
        const double rounded = static_cast<double>(n) / exact_powers_of_ten[decimals];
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
