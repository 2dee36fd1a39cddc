#include "convert/portable_trig.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace facefold {
namespace {

// The kernels of the classic freely distributable math library: minimax
// polynomials on [-pi/4, pi/4], for x plus a tail y of a reduced argument.
constexpr double S1 = -1.66666666666666324348e-01;
constexpr double S2 = 8.33333333332248946124e-03;
constexpr double S3 = -1.98412698298579493134e-04;
constexpr double S4 = 2.75573137070700676789e-06;
constexpr double S5 = -2.50507602534068634195e-08;
constexpr double S6 = 1.58969099521155010221e-10;
constexpr double C1 = 4.16666666666666019037e-02;
constexpr double C2 = -1.38888888888741095749e-03;
constexpr double C3 = 2.48015872894767294178e-05;
constexpr double C4 = -2.75573143513906633035e-07;
constexpr double C5 = 2.08757232129817482790e-09;
constexpr double C6 = -1.13596475577881948265e-11;

std::uint64_t bits_of(double x) {
    std::uint64_t b = 0;
    std::memcpy(&b, &x, sizeof b);
    return b;
}
double from_bits(std::uint64_t b) {
    double x = 0;
    std::memcpy(&x, &b, sizeof x);
    return x;
}
// The high 32 bits of |x|: sign off, exponent and the top of the fraction.
std::uint32_t high_word(double x) {
    return static_cast<std::uint32_t>(bits_of(x) >> 32) & 0x7FFFFFFFu;
}
int exponent_of(double x) {
    return static_cast<int>(high_word(x) >> 20);
}

double kernel_sin(double x, double y, bool has_tail) {
    if (high_word(x) < 0x3E400000u) { // |x| < 2^-27
        return x;
    }
    const double z = x * x;
    const double v = z * x;
    const double r = S2 + z * (S3 + z * (S4 + z * (S5 + z * S6)));
    if (!has_tail) {
        return x + v * (S1 + z * r);
    }
    return x - ((z * (0.5 * y - v * r) - y) - v * S1);
}

double kernel_cos(double x, double y) {
    const std::uint32_t ix = high_word(x);
    if (ix < 0x3E400000u) {
        return 1;
    }
    const double z = x * x;
    const double r = z * (C1 + z * (C2 + z * (C3 + z * (C4 + z * (C5 + z * C6)))));
    if (ix < 0x3FD33333u) { // |x| < 0.3
        return 1 - (0.5 * z - (z * r - x * y));
    }
    // 1 - x^2/2 as (1 - qx) - (x^2/2 - qx), with 1 - qx exact.
    const double qx =
        ix > 0x3FE90000u ? 0.28125 : from_bits(static_cast<std::uint64_t>(ix - 0x00200000u) << 32);
    const double hz = 0.5 * z - qx;
    const double a = 1 - qx;
    return a - (hz - (z * r - x * y));
}

// pi/2 in three parts of 33 bits and their tails.
constexpr double invpio2 = 6.36619772367581382433e-01;
constexpr double pio2_1 = 1.57079632673412561417e+00;
constexpr double pio2_1t = 6.07710050650619224932e-11;
constexpr double pio2_2 = 6.07710050630396597660e-11;
constexpr double pio2_2t = 2.02226624879595063154e-21;
constexpr double pio2_3 = 2.02226624871116645580e-21;
constexpr double pio2_3t = 8.47842766036889956997e-32;

// Below this the quarter turns n are below 2^20, so n times the 33 bits of
// pio2_1 is exact.
constexpr double medium_limit = 1647099.0;

// |x| as n quarter turns and y0 + y1, |y0| about pi/4 at most.
int reduce_medium(double t, double& y0, double& y1) {
    const int n = static_cast<int>(t * invpio2 + 0.5);
    const double fn = n;
    double r = t - fn * pio2_1;
    double w = fn * pio2_1t;
    const int j = exponent_of(t);
    y0 = r - w;
    if (j - exponent_of(y0) > 16) { // much cancelled: 33 bits more
        double u = r;
        w = fn * pio2_2;
        r = u - w;
        w = fn * pio2_2t - ((u - r) - w);
        y0 = r - w;
        if (j - exponent_of(y0) > 49) { // and again
            u = r;
            w = fn * pio2_3;
            r = u - w;
            w = fn * pio2_3t - ((u - r) - w);
            y0 = r - w;
        }
    }
    y1 = (r - y0) - w;
    return n;
}

// The bits of 2/pi after the point, behind 64 zero bits, in words of 32.
constexpr std::uint32_t two_over_pi[] = {
    0x00000000, 0x00000000, 0xA2F9836E, 0x4E441529, 0xFC2757D1, 0xF534DDC0, 0xDB629599, 0x3C439041,
    0xFE5163AB, 0xDEBBC561, 0xB7246E3A, 0x424DD2E0, 0x06492EEA, 0x09D1921C, 0xFE1DEB1C, 0xB129A73E,
    0xE88235F5, 0x2EBB4484, 0xE99C7026, 0xB45F7E41, 0x3991D639, 0x835339F4, 0x9C845F8B, 0xBDF9283B,
    0x1FF897FF, 0xDE05980F, 0xEF2F118B, 0x5A0A6D1F, 0x6D367ECF, 0x27CB09B7, 0x4F463F66, 0x9E5FEA2D,
    0x7527BAC7, 0xEBE5F17B, 0x3D0739F7, 0x8A5292EA, 0x6BFB5FB1, 0x1F8D5D08, 0x56033046, 0xFC7B6BAB,
    0xF0CFBC20, 0x9AF4361D, 0xA9E39161, 0x5EE61B08, 0x6599855F, 0x14A06800};
// pi/2 times 2^126.
constexpr std::uint32_t pio2_fixed[4] = {0x6487ED51u, 0x10B4611Au, 0x62633145u, 0xC06E0E68u};

// a (na words) times b (nb words), most significant word first, into
// `product` (na + nb words).
void multiply(const std::uint32_t* a, int na, const std::uint32_t* b, int nb,
              std::uint32_t* product) {
    for (int i = 0; i < na + nb; ++i) {
        product[i] = 0;
    }
    for (int i = na - 1; i >= 0; --i) {
        std::uint64_t carry = 0;
        for (int k = nb - 1; k >= 0; --k) {
            const std::uint64_t sum =
                static_cast<std::uint64_t>(a[i]) * b[k] + product[i + k + 1] + carry;
            product[i + k + 1] = static_cast<std::uint32_t>(sum);
            carry = sum >> 32;
        }
        product[i] = static_cast<std::uint32_t>(carry);
    }
}

// 32 bits of the table from bit `p` on.
std::uint32_t table_bits(int p) {
    const int w = p / 32;
    const int shift = p % 32;
    if (shift == 0) {
        return two_over_pi[w];
    }
    return (two_over_pi[w] << shift) | (two_over_pi[w + 1] >> (32 - shift));
}

// |x| beyond medium_limit as n quarter turns (mod 4) and y0 + y1: |x| times
// 2/pi from the 192 bits of 2/pi that matter for it (those before them make
// multiples of four), its fraction times pi/2.
int reduce_large(double t, double& y0, double& y1) {
    const std::uint64_t b = bits_of(t);
    const int e = static_cast<int>(b >> 52) - 1075; // t = m 2^e
    const std::uint64_t m = (b & 0xFFFFFFFFFFFFFull) | (std::uint64_t{1} << 52);
    // Bit i after the point of 2/pi (from 1) stands at bit 63 + i of the
    // table; the bits from i = e - 1 on are taken.
    const int p = 63 + (e - 1);
    std::uint32_t w[6];
    for (int k = 0; k < 6; ++k) {
        w[k] = table_bits(p + 32 * k);
    }
    const std::uint32_t mw[2] = {static_cast<std::uint32_t>(m >> 32),
                                 static_cast<std::uint32_t>(m)};
    std::uint32_t product[8]; // t 2/pi times 2^190
    multiply(mw, 2, w, 6, product);
    int n = static_cast<int>(product[2] >> 30);
    // The fraction's first 128 bits.
    std::uint32_t f[4];
    for (int k = 0; k < 4; ++k) {
        f[k] = (product[2 + k] << 2) | (product[3 + k] >> 30);
    }
    // Beyond half a quarter turn, the rest to the next one, negative.
    const bool negative = (f[0] >> 31) != 0;
    if (negative) {
        std::uint64_t borrow = 1;
        for (int k = 3; k >= 0; --k) {
            const std::uint64_t d = static_cast<std::uint64_t>(~f[k]) + borrow;
            f[k] = static_cast<std::uint32_t>(d);
            borrow = d >> 32;
        }
        ++n;
    }
    std::uint32_t r[8]; // the fraction times pi/2, times 2^254
    multiply(f, 4, pio2_fixed, 4, r);
    int top = 0;
    while (top < 8 && r[top] == 0) {
        ++top;
    }
    if (top >= 6) {
        y0 = 0;
        y1 = 0;
        return n;
    }
    // The leading 128 bits from the first set one, as hi and lo.
    std::uint64_t u = static_cast<std::uint64_t>(r[top]) << 32 | r[top + 1];
    std::uint64_t v = static_cast<std::uint64_t>(r[top + 2]) << 32 | r[top + 3];
    const std::uint64_t v_next =
        top + 4 < 8 ? static_cast<std::uint64_t>(r[top + 4]) << 32 | (top + 5 < 8 ? r[top + 5] : 0)
                    : 0;
    int shift = 0;
    while ((u >> 63) == 0) {
        u = u << 1 | v >> 63;
        v = v << 1 | v_next >> (63 - shift);
        ++shift;
    }
    // u's top bit stands for 2^(255 - 32 top - shift - 254).
    const int lead = 1 - 32 * top - shift;
    const double hi = std::ldexp(static_cast<double>(u >> 11), lead - 52);
    const double lo = std::ldexp(static_cast<double>((u & 0x7FF) << 53 | v >> 11), lead - 52 - 64);
    // hi is cut, not rounded: rounded with its tail, as the kernels take it.
    const double sum = hi + lo;
    const double tail = lo - (sum - hi);
    y0 = negative ? -sum : sum;
    y1 = negative ? -tail : tail;
    return n;
}

} // namespace

void sin_cos_radians(double x, double& s, double& c) {
    const double t = std::fabs(x);
    if (t < 0.785398163397448279) { // pi/4 rounded down
        s = kernel_sin(x, 0, false);
        c = kernel_cos(x, 0);
        return;
    }
    double y0 = 0;
    double y1 = 0;
    int n = t < medium_limit ? reduce_medium(t, y0, y1) : reduce_large(t, y0, y1);
    if (x < 0) {
        y0 = -y0;
        y1 = -y1;
        n = -n;
    }
    const double ks = kernel_sin(y0, y1, true);
    const double kc = kernel_cos(y0, y1);
    switch (n & 3) {
    case 0:
        s = ks, c = kc;
        break;
    case 1:
        s = kc, c = -ks;
        break;
    case 2:
        s = -ks, c = -kc;
        break;
    default:
        s = -kc, c = ks;
        break;
    }
}

} // namespace facefold
