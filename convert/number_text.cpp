#include "convert/number_text.hpp"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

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

number_status read_number(const char*& first, const char* last, double& value) {
    return read_any(first, last, value);
}

namespace {

// Halfway between FLT_MAX and the next power of two: a float reading rounds
// anything at or beyond it to infinity.
constexpr double float_overflow = 0x1.ffffffp127;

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

number_status read_number(const char*& first, const char* last, double& value, float& single) {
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

char* write_six_decimals(char* out, float value) {
    return std::to_chars(out, out + number_text_capacity, static_cast<double>(value),
                         std::chars_format::fixed, 6)
        .ptr;
}

char* write_plain(char* out, double value) {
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

char* write_nine_digits(char* out, double value) {
    if (value == 0) {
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

} // namespace facefold
