#pragma once

// The exponential and the decimal logarithm on both lanes of a DoublePair at once, for the gain
// computers' per-sample powers and logarithms. Each is within about one unit in the last place of
// the library's std::exp and std::log10 (the tests hold them to two), far below what the single
// precision the results are rounded to resolves: a result differs from the library's only where
// the exact value lies within a few units of the double's last place of a single-precision
// rounding boundary. And the decimal logarithm of four floats at once, for what is only read
// (the reduction meters), within a few units of the float's last place.

#include "dsp/SimdLanes.h"

namespace quorvel::simd
{
/** e^x in each lane, for finite x; beyond -708 ... 709 the value there (no overflow, no
    subnormal results). */
inline DoublePair exp (DoublePair x) noexcept
{
    // x = n ln 2 + r with |r| <= ln 2 / 2 (ln 2 split so that n times its upper part is exact),
    // e^r by its Taylor series to the 13th power (the next term is under 2^-55 of the sum), then
    // scaled by 2^n.
    constexpr double lowest = -708.0, highest = 709.0;
    constexpr double inverseLn2 = 1.44269504088896338700e+00;
    constexpr double ln2Upper = 6.93147180369123816490e-01, ln2Lower = 1.90821492927058770002e-10;
    constexpr double roundingShift = 6755399441055744.0; // 1.5 x 2^52: adding and taking it away rounds to a whole number

    const DoublePair clamped = larger (smaller (x, splat (highest)), splat (lowest));
    const DoublePair n = (clamped * splat (inverseLn2) + splat (roundingShift)) - splat (roundingShift);
    const DoublePair r = (clamped - n * splat (ln2Upper)) - n * splat (ln2Lower);

    constexpr double inverseFactorials[] = { 1.0 / 6227020800.0, 1.0 / 479001600.0, 1.0 / 39916800.0, 1.0 / 3628800.0, 1.0 / 362880.0,
                                             1.0 / 40320.0,      1.0 / 5040.0,      1.0 / 720.0,      1.0 / 120.0,     1.0 / 24.0,
                                             1.0 / 6.0,          0.5 };
    DoublePair series = splat (inverseFactorials[0]);
    for (int i = 1; i < 12; ++i)
        series = series * r + splat (inverseFactorials[i]);
    const DoublePair eToR = splat (1.0) + (r + r * r * series);
    return scaledByPowerOfTwo (eToR, n);
}

/** log10 (x) in each lane, for positive normal x. */
inline DoublePair log10 (DoublePair x) noexcept
{
    // x = m 2^e with m in [sqrt(1/2), sqrt(2)); ln m = f - f^2/2 + s (f^2/2 + R) with f = m - 1,
    // s = f / (2 + f) and R = sum of 2 s^2k / (2k + 1) (the series of 2 atanh s, |s| < 0.172,
    // to its 20th power); log10 x = e log10(2) (split so that e times its upper part is exact)
    // + ln m / ln 10.
    constexpr double sqrtTwo = 1.41421356237309514547;
    constexpr double log10Of2Upper = 3.01029995663611771306e-01, log10Of2Lower = 3.69423907715893078616e-13;
    constexpr double inverseLn10 = 4.34294481903251816668e-01;

    DoublePair m, e;
    splitExponent (x, m, e);
    const DoublePair above = largerPicks (m, splat (sqrtTwo), splat (1.0), splat (0.0));
    m = m * (splat (1.0) - splat (0.5) * above); // halved (exactly) where above
    e = e + above;

    const DoublePair f = m - splat (1.0); // exact
    const DoublePair s = f / (splat (2.0) + f);
    const DoublePair z = s * s;
    DoublePair series = splat (2.0 / 21.0);
    for (int k = 9; k >= 1; --k)
        series = series * z + splat (2.0 / (2.0 * k + 1.0));
    const DoublePair r = z * series;
    const DoublePair halfSquare = splat (0.5) * f * f;
    const DoublePair lnM = f - (halfSquare - s * (halfSquare + r));

    return e * splat (log10Of2Upper) + (e * splat (log10Of2Lower) + lnM * splat (inverseLn10));
}
/** log10 (x) in each lane, for positive normal x, within a few units in the last place. */
inline FloatQuad log10 (FloatQuad x) noexcept
{
    // x = m 2^e with m in [sqrt(1/2), sqrt(2)); ln m = f - f^2/2 + f^3 P(f) with f = m - 1 and a
    // minimax polynomial P (ninth order) for single precision; ln 2 split so that e times its
    // upper part is exact.
    constexpr float sqrtTwo = 1.41421356f;
    constexpr float ln2Upper = 0.693359375f, ln2Lower = -2.12194440e-4f;
    constexpr float log10OfE = 0.434294481903251828f;
    constexpr float coefficients[] = { 7.0376836292e-2f,  -1.1514610310e-1f, 1.1676998740e-1f, -1.2420140846e-1f, 1.4249322787e-1f,
                                       -1.6668057665e-1f, 2.0000714765e-1f,  -2.4999993993e-1f, 3.3333331174e-1f };

    FloatQuad m, e;
    splitExponent (x, m, e);
    const FloatQuad above = largerPicks (m, splat (sqrtTwo), splat (1.0f), splat (0.0f));
    m = m * (splat (1.0f) - splat (0.5f) * above); // halved (exactly) where above
    e = e + above;

    const FloatQuad f = m - splat (1.0f);
    const FloatQuad z = f * f;
    FloatQuad p = splat (coefficients[0]);
    for (int i = 1; i < 9; ++i)
        p = p * f + splat (coefficients[i]);
    FloatQuad y = p * f * z + e * splat (ln2Lower) - splat (0.5f) * z;
    const FloatQuad ln = (f + y) + e * splat (ln2Upper);
    return ln * splat (log10OfE);
}
} // namespace quorvel::simd
