// Sine and cosine alike everywhere: the values a correctly rounding C
// library gives, on arguments at the edges of each reduction, and, where
// the C library is such, within an ulp of it on many more.
#include "convert/portable_trig.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

namespace {

struct trig_case {
    double x, sine, cosine;
};

// Correctly rounded values: small arguments, the
// quarter turns of rotations (-90, 360, 450 degrees: the parts near zero
// that an axis carries), either side of where the reduction changes its
// way (1647099), and the largest and hardest doubles.
const trig_case cases[] = {
    {0x1.0000000000000p-1, 0x1.eaee8744b05f0p-2, 0x1.c1528065b7d50p-1},
    {-0x1.0000000000000p-1, -0x1.eaee8744b05f0p-2, 0x1.c1528065b7d50p-1},
    {0x1.0000000000000p+0, 0x1.aed548f090ceep-1, 0x1.14a280fb5068cp-1},
    {0x1.921fb54442d18p+0, 0x1.0000000000000p+0, 0x1.1a62633145c07p-54},
    {-0x1.921fb54442d18p+0, -0x1.0000000000000p+0, 0x1.1a62633145c07p-54},
    {0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53, -0x1.0000000000000p+0},
    {0x1.921fb54442d18p+2, -0x1.1a62633145c07p-52, 0x1.0000000000000p+0},
    {0x1.0c152382d7365p-1, 0x1.fffffffffffffp-2, 0x1.bb67ae8584cabp-1},
    {-0x1.921fb54442d18p+0, -0x1.0000000000000p+0, 0x1.1a62633145c07p-54},
    {0x1.921fb54442d18p+2, -0x1.1a62633145c07p-52, 0x1.0000000000000p+0},
    {0x1.f6a7a2955385ep+2, 0x1.0000000000000p+0, 0x1.60fafbfd97309p-52},
    {0x1.dfc0a0acf97e2p-30, 0x1.dfc0a0acf97e2p-30, 0x1.0000000000000p+0},
    {0x1.921fb54442a06p+0, 0x1.0000000000000p+0, 0x1.89234c4c6628cp-43},
    {0x1.86a0000000000p+16, 0x1.24daa9c527e96p-5, -0x1.ffac3841b3da7p-1},
    {0x1.921fae6666666p+20, -0x1.aa193ef3e2661p-2, 0x1.d19186ae7de36p-1},
    {0x1.921fb80000000p+20, 0x1.5c2b9114232e8p-3, 0x1.f88c02ffc9f9ep-1},
    {0x1.7f7ec53a8d491p+21, -0x1.eacd7c60e9693p-33, 0x1.0000000000000p+0},
    {0x1.0f0cf064dd592p+73, -0x1.b453ab76bf397p-1, 0x1.0be2cef01c8f4p-1},
    {-0x1.0f0cf064dd592p+73, 0x1.b453ab76bf397p-1, 0x1.0be2cef01c8f4p-1},
    {0x1.7e43c8800759cp+996, -0x1.a2c16b010e385p-1, -0x1.2699022adc4c1p-1},
    {0x1.6ac5b262ca1ffp+849, 0x1.0000000000000p+0, -0x1.14ae72e6ba22fp-61},
    {0x1.fffffffffffffp+1023, 0x1.452fc98b34e97p-8, -0x1.fffe62ecfab75p-1},
    {0x1.0000000000000p-30, 0x1.0000000000000p-30, 0x1.0000000000000p+0},
    {0x1.921fb54442d15p-1, 0x1.6a09e667f3bcap-1, 0x1.6a09e667f3bcfp-1},
    {0x1.921fb54442d19p-1, 0x1.6a09e667f3bcdp-1, 0x1.6a09e667f3bccp-1},
    {0x1.2d97c7f3321d2p+1, 0x1.6a09e667f3bcdp-1, -0x1.6a09e667f3bccp-1},
    {0x1.c6bf526340000p+49, 0x1.b76f88136cebap-1, -0x1.06c154609d33fp-1},
};

long long ulps_apart(double a, double b) {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    x = x < 0 ? INT64_MIN - x : x;
    y = y < 0 ? INT64_MIN - y : y;
    return x > y ? x - y : y - x;
}

// Within an ulp of the true values everywhere (the kernels do not round
// correctly: cos(1e15) comes out an ulp below), on every platform alike.
TEST(PortableTrig, AtTheEdgesOfEachReduction) {
    for (const trig_case& c : cases) {
        double s = 0;
        double co = 0;
        facefold::sin_cos_radians(c.x, s, co);
        EXPECT_LE(ulps_apart(s, c.sine), 1) << std::hexfloat << c.x;
        EXPECT_LE(ulps_apart(co, c.cosine), 1) << std::hexfloat << c.x;
    }
}

TEST(PortableTrig, WithinAnUlpOfACorrectlyRoundingLibrary) {
#if !defined(__GLIBC__)
    GTEST_SKIP() << "this C library's sine is not known to round correctly";
#else
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> degrees(-720, 720);
    std::uniform_real_distribution<double> mantissa(1, 2);
    for (int i = 0; i < 200000; ++i) {
        const double x =
            i % 2 == 0 ? degrees(random) / 180 * 3.14159265358979323846
                       : std::ldexp(mantissa(random), static_cast<int>(random() % 2040) - 1020);
        double s = 0;
        double c = 0;
        facefold::sin_cos_radians(x, s, c);
        ASSERT_LE(ulps_apart(s, std::sin(x)), 1) << std::hexfloat << x;
        ASSERT_LE(ulps_apart(c, std::cos(x)), 1) << std::hexfloat << x;
    }
#endif
}

} // namespace
