// The gain computers' two-lane exponential and decimal logarithm against the library's.

#include "dsp/VectorMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

namespace
{
std::int64_t unitsApart (double a, double b)
{
    std::int64_t x = 0, y = 0;
    std::memcpy (&x, &a, sizeof (x));
    std::memcpy (&y, &b, sizeof (y));
    return x > y ? x - y : y - x;
}
} // namespace

TEST (VectorMath, ExpAndLog10AreTheLibrarysWithinTwoUnitsInTheLastPlace)
{
    // Over the ranges the gain computers use, and beyond: reductions of 0 to 200 dB and gains of
    // 1e-18 to 1e4.
    using namespace quorvel::simd;
    std::mt19937_64 rng (1);
    std::uniform_real_distribution<double> exponents (-30.0, 10.0), decades (-18.0, 4.0);
    std::int64_t worstExp = 0, worstLog = 0;
    for (int i = 0; i < 200000; ++i)
    {
        const double x[2] = { exponents (rng), exponents (rng) };
        const double y[2] = { std::pow (10.0, decades (rng)), std::pow (10.0, decades (rng)) };
        const auto e = quorvel::simd::exp (pairOf (x[0], x[1]));
        const auto l = quorvel::simd::log10 (pairOf (y[0], y[1]));
        for (int k = 0; k < 2; ++k)
        {
            worstExp = std::max (worstExp, unitsApart (lane (e, k), std::exp (x[k])));
            worstLog = std::max (worstLog, unitsApart (lane (l, k), std::log10 (y[k])));
        }
    }
    EXPECT_LE (worstExp, 2);
    EXPECT_LE (worstLog, 2);

    // The values a gain computer leans on are exact: no reduction is a gain of exactly 1, and the
    // powers of ten have whole logarithms.
    EXPECT_EQ (lane (quorvel::simd::exp (splat (0.0)), 0), 1.0);
    for (int p = -18; p <= 4; ++p)
        EXPECT_EQ (lane (quorvel::simd::log10 (splat (std::pow (10.0, p))), 0), (double) p) << p;
    // Beyond the range that has a normal result, the range's end.
    EXPECT_LE (unitsApart (lane (quorvel::simd::exp (splat (-1.0e6)), 0), std::exp (-708.0)), 2);
    EXPECT_TRUE (std::isfinite (lane (quorvel::simd::exp (splat (1.0e6)), 0)));
}

TEST (VectorMath, FloatLog10IsTheLibrarysWithinAFewUnitsInTheLastPlace)
{
    // Over the gains a reduction meter reads (1e-9 to a little over 1).
    using namespace quorvel::simd;
    std::mt19937 rng (2);
    std::uniform_real_distribution<float> decades (-9.0f, 0.5f);
    std::int64_t worst = 0;
    for (int i = 0; i < 200000; ++i)
    {
        float x[4];
        for (auto& v : x)
            v = std::pow (10.0f, decades (rng));
        const auto l = quorvel::simd::log10 (quadOf (x[0], x[1], x[2], x[3]));
        for (int k = 0; k < 4; ++k)
        {
            const float expected = std::log10 (x[k]);
            // Near log10 = 0 the float's last place is tiny: count there in units of the argument's place.
            const float tolerance = 4.0f * std::max (std::abs (expected), 1.0e-6f) * 1.2e-7f;
            if (std::abs (lane (l, k) - expected) > tolerance)
                ++worst;
        }
    }
    EXPECT_EQ (worst, 0);
    EXPECT_EQ (lane (quorvel::simd::log10 (splat (1.0f)), 0), 0.0f);
}
