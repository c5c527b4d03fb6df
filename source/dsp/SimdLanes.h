#pragma once

// Small vectors of lanes for the hand-vectorised loops: two doubles (DoublePair), four floats
// (FloatQuad) and four 32-bit integers (IntQuad). Every operation is the scalar one done in each
// lane, so a lane gives the same bits as the one-channel arithmetic would: code may keep
// channels, phases or samples side by side without changing a result.
//
// SSE2 is the x86-64 baseline (MinGW builds included); elsewhere the same operations run on
// plain arrays, as they do where QUORVEL_SCALAR_LANES is defined (the thread-sanitizer build,
// whose checks of a 16-byte access cost many times those of four 4-byte ones).

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define QUORVEL_SSE2 1
#else
#define QUORVEL_SSE2 0
#endif

#if QUORVEL_SSE2 && ! defined(QUORVEL_SCALAR_LANES)
#define QUORVEL_SSE2_LANES 1
#else
#define QUORVEL_SSE2_LANES 0
#endif

namespace quorvel::simd
{
#if QUORVEL_SSE2_LANES
//==============================================================================
struct DoublePair
{
    __m128d v;
};

inline DoublePair pairOf (double first, double second) noexcept
{
    return { _mm_setr_pd (first, second) };
}
inline DoublePair splat (double x) noexcept
{
    return { _mm_set1_pd (x) };
}
inline DoublePair load (const double* p) noexcept
{
    return { _mm_loadu_pd (p) };
}
inline void store (double* p, DoublePair x) noexcept
{
    _mm_storeu_pd (p, x.v);
}
inline DoublePair operator+ (DoublePair x, DoublePair y) noexcept
{
    return { _mm_add_pd (x.v, y.v) };
}
inline DoublePair operator- (DoublePair x, DoublePair y) noexcept
{
    return { _mm_sub_pd (x.v, y.v) };
}
inline DoublePair operator* (DoublePair x, DoublePair y) noexcept
{
    return { _mm_mul_pd (x.v, y.v) };
}
inline DoublePair magnitude (DoublePair x) noexcept
{
    return { _mm_andnot_pd (_mm_set1_pd (-0.0), x.v) };
}
/** candidate > held ? candidate : held, lane by lane. */
inline DoublePair larger (DoublePair candidate, DoublePair held) noexcept
{
    return { _mm_max_pd (candidate.v, held.v) };
}
/** candidate < held ? candidate : held, lane by lane. */
inline DoublePair smaller (DoublePair candidate, DoublePair held) noexcept
{
    return { _mm_min_pd (candidate.v, held.v) };
}
inline DoublePair operator/ (DoublePair x, DoublePair y) noexcept
{
    return { _mm_div_pd (x.v, y.v) };
}
/** Each lane rounded to single precision and back. */
inline DoublePair roundedToFloat (DoublePair x) noexcept
{
    return { _mm_cvtps_pd (_mm_cvtpd_ps (x.v)) };
}
inline double lane (DoublePair x, int index) noexcept
{
    return _mm_cvtsd_f64 (index == 0 ? x.v : _mm_unpackhi_pd (x.v, x.v));
}
/** Each lane's a where a > b, else its b: both lanes worked out, no branch. */
inline DoublePair largerPicks (DoublePair a, DoublePair b, DoublePair ifLarger, DoublePair otherwise) noexcept
{
    const __m128d mask = _mm_cmpgt_pd (a.v, b.v);
    return { _mm_or_pd (_mm_and_pd (mask, ifLarger.v), _mm_andnot_pd (mask, otherwise.v)) };
}
/** Each lane x 2^n for whole n in each lane of `n` (-1022 ... 1023): exact while the result is
    a normal number. */
inline DoublePair scaledByPowerOfTwo (DoublePair x, DoublePair n) noexcept
{
    // n + 1023 lands in the low bits of 2^52 + n + 1023; shifted up, they are 2^n's exponent.
    const __m128d biased = _mm_add_pd (n.v, _mm_set1_pd (4503599627370496.0 + 1023.0));
    return { _mm_mul_pd (x.v, _mm_castsi128_pd (_mm_slli_epi64 (_mm_castpd_si128 (biased), 52))) };
}
/** A positive normal number split into m x 2^e with m in [1, 2): m and e (whole) per lane. */
inline void splitExponent (DoublePair x, DoublePair& mantissa, DoublePair& exponent) noexcept
{
    const __m128i bits = _mm_castpd_si128 (x.v);
    const __m128i mantissaBits = _mm_and_si128 (bits, _mm_set1_epi64x (0x000fffffffffffffll));
    mantissa = { _mm_castsi128_pd (_mm_or_si128 (mantissaBits, _mm_set1_epi64x (0x3ff0000000000000ll))) };
    // The biased exponent as the low bits of 2^52 + e + 1023.
    const __m128i biasedExponent = _mm_srli_epi64 (bits, 52);
    const __m128d asDouble = _mm_castsi128_pd (_mm_or_si128 (biasedExponent, _mm_set1_epi64x (0x4330000000000000ll)));
    exponent = { _mm_sub_pd (asDouble, _mm_set1_pd (4503599627370496.0 + 1023.0)) };
}

//==============================================================================
struct FloatQuad
{
    __m128 v;
};

inline FloatQuad quadOf (float a, float b, float c, float d) noexcept
{
    return { _mm_setr_ps (a, b, c, d) };
}
inline FloatQuad splat (float x) noexcept
{
    return { _mm_set1_ps (x) };
}
inline FloatQuad load (const float* p) noexcept
{
    return { _mm_loadu_ps (p) };
}
inline void store (float* p, FloatQuad x) noexcept
{
    _mm_storeu_ps (p, x.v);
}
inline FloatQuad operator+ (FloatQuad x, FloatQuad y) noexcept
{
    return { _mm_add_ps (x.v, y.v) };
}
inline FloatQuad operator- (FloatQuad x, FloatQuad y) noexcept
{
    return { _mm_sub_ps (x.v, y.v) };
}
inline FloatQuad operator* (FloatQuad x, FloatQuad y) noexcept
{
    return { _mm_mul_ps (x.v, y.v) };
}
inline FloatQuad magnitude (FloatQuad x) noexcept
{
    return { _mm_andnot_ps (_mm_set1_ps (-0.0f), x.v) };
}
/** candidate > held ? candidate : held, lane by lane. */
inline FloatQuad larger (FloatQuad candidate, FloatQuad held) noexcept
{
    return { _mm_max_ps (candidate.v, held.v) };
}
/** candidate < held ? candidate : held, lane by lane. */
inline FloatQuad smaller (FloatQuad candidate, FloatQuad held) noexcept
{
    return { _mm_min_ps (candidate.v, held.v) };
}
inline float lane (FloatQuad x, int index) noexcept
{
    switch (index)
    {
        case 0:
            return _mm_cvtss_f32 (x.v);
        case 1:
            return _mm_cvtss_f32 (_mm_shuffle_ps (x.v, x.v, 1));
        case 2:
            return _mm_cvtss_f32 (_mm_shuffle_ps (x.v, x.v, 2));
        default:
            return _mm_cvtss_f32 (_mm_shuffle_ps (x.v, x.v, 3));
    }
}

/** Stores the lanes of `a` and `b` interleaved: a0 b0 a1 b1 a2 b2 a3 b3. */
inline void storeInterleaved (float* p, FloatQuad a, FloatQuad b) noexcept
{
    _mm_storeu_ps (p, _mm_unpacklo_ps (a.v, b.v));
    _mm_storeu_ps (p + 4, _mm_unpackhi_ps (a.v, b.v));
}

/** Across lanes: every lane moved `count` places up, zeros coming in at lane 0
    (count 1: 0 x0 x1 x2). */
template <int count>
inline FloatQuad movedUp (FloatQuad x) noexcept
{
    return { _mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (x.v), 4 * count)) };
}
/** Across lanes: every lane moved `count` places down, zeros coming in at lane 3
    (count 1: x1 x2 x3 0). */
template <int count>
inline FloatQuad movedDown (FloatQuad x) noexcept
{
    return { _mm_castsi128_ps (_mm_srli_si128 (_mm_castps_si128 (x.v), 4 * count)) };
}
/** Across lanes: lane `index` in every lane. */
template <int index>
inline FloatQuad laneEverywhere (FloatQuad x) noexcept
{
    return { _mm_shuffle_ps (x.v, x.v, _MM_SHUFFLE (index, index, index, index)) };
}

/** Across lanes: the upper two lanes and the lower two exchanged (x2 x3 x0 x1). */
inline FloatQuad halvesSwapped (FloatQuad x) noexcept
{
    return { _mm_shuffle_ps (x.v, x.v, _MM_SHUFFLE (1, 0, 3, 2)) };
}
/** Across lanes: whether every lane is finite. */
inline bool allLanesFinite (FloatQuad x) noexcept
{
    const __m128 zeroWhereFinite = _mm_sub_ps (x.v, x.v);
    return _mm_movemask_ps (_mm_cmpord_ps (zeroWhereFinite, zeroWhereFinite)) == 0xf;
}
/** Each lane's a where a > b, else its b: both lanes worked out, no branch. */
inline FloatQuad largerPicks (FloatQuad a, FloatQuad b, FloatQuad ifLarger, FloatQuad otherwise) noexcept
{
    const __m128 mask = _mm_cmpgt_ps (a.v, b.v);
    return { _mm_or_ps (_mm_and_ps (mask, ifLarger.v), _mm_andnot_ps (mask, otherwise.v)) };
}
/** A positive normal number split into m x 2^e with m in [1, 2): m and e (whole) per lane. */
inline void splitExponent (FloatQuad x, FloatQuad& mantissa, FloatQuad& exponent) noexcept
{
    const __m128i bits = _mm_castps_si128 (x.v);
    mantissa = { _mm_castsi128_ps (_mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi32 (0x007fffff)), _mm_set1_epi32 (0x3f800000))) };
    exponent = { _mm_cvtepi32_ps (_mm_sub_epi32 (_mm_srli_epi32 (bits, 23), _mm_set1_epi32 (127))) };
}

/** The first two lanes in double precision (exactly). */
inline DoublePair lowerToDoubles (FloatQuad x) noexcept
{
    return { _mm_cvtps_pd (x.v) };
}
/** The two lanes rounded to single precision, in the first two lanes (the others 0). */
inline FloatQuad toFloats (DoublePair x) noexcept
{
    return { _mm_cvtpd_ps (x.v) };
}

//==============================================================================
struct IntQuad
{
    __m128i v;
};

/** Each lane rounded to the nearest integer, ties to even (the processor's default rounding). */
inline IntQuad roundToInts (FloatQuad x) noexcept
{
    return { _mm_cvtps_epi32 (x.v) };
}
inline FloatQuad toFloats (IntQuad x) noexcept
{
    return { _mm_cvtepi32_ps (x.v) };
}
template <int bits>
inline IntQuad shiftedLeft (IntQuad x) noexcept
{
    return { _mm_slli_epi32 (x.v, bits) };
}
inline void store (std::int32_t* p, IntQuad x) noexcept
{
    _mm_storeu_si128 (reinterpret_cast<__m128i*> (p), x.v);
}

#else
//==============================================================================
struct DoublePair
{
    double v[2];
};

inline DoublePair pairOf (double first, double second) noexcept
{
    return { { first, second } };
}
inline DoublePair splat (double x) noexcept
{
    return { { x, x } };
}
inline DoublePair load (const double* p) noexcept
{
    return { { p[0], p[1] } };
}
inline void store (double* p, DoublePair x) noexcept
{
    p[0] = x.v[0];
    p[1] = x.v[1];
}
inline DoublePair operator+ (DoublePair x, DoublePair y) noexcept
{
    return { { x.v[0] + y.v[0], x.v[1] + y.v[1] } };
}
inline DoublePair operator- (DoublePair x, DoublePair y) noexcept
{
    return { { x.v[0] - y.v[0], x.v[1] - y.v[1] } };
}
inline DoublePair operator* (DoublePair x, DoublePair y) noexcept
{
    return { { x.v[0] * y.v[0], x.v[1] * y.v[1] } };
}
inline DoublePair magnitude (DoublePair x) noexcept
{
    return { { std::abs (x.v[0]), std::abs (x.v[1]) } };
}
inline DoublePair larger (DoublePair candidate, DoublePair held) noexcept
{
    return { { candidate.v[0] > held.v[0] ? candidate.v[0] : held.v[0], candidate.v[1] > held.v[1] ? candidate.v[1] : held.v[1] } };
}
inline DoublePair smaller (DoublePair candidate, DoublePair held) noexcept
{
    return { { candidate.v[0] < held.v[0] ? candidate.v[0] : held.v[0], candidate.v[1] < held.v[1] ? candidate.v[1] : held.v[1] } };
}
inline DoublePair operator/ (DoublePair x, DoublePair y) noexcept
{
    return { { x.v[0] / y.v[0], x.v[1] / y.v[1] } };
}
inline DoublePair roundedToFloat (DoublePair x) noexcept
{
    return { { static_cast<double> (static_cast<float> (x.v[0])), static_cast<double> (static_cast<float> (x.v[1])) } };
}
inline double lane (DoublePair x, int index) noexcept
{
    return x.v[index];
}
inline DoublePair largerPicks (DoublePair a, DoublePair b, DoublePair ifLarger, DoublePair otherwise) noexcept
{
    return { { a.v[0] > b.v[0] ? ifLarger.v[0] : otherwise.v[0], a.v[1] > b.v[1] ? ifLarger.v[1] : otherwise.v[1] } };
}
inline DoublePair scaledByPowerOfTwo (DoublePair x, DoublePair n) noexcept
{
    return { { std::ldexp (x.v[0], static_cast<int> (n.v[0])), std::ldexp (x.v[1], static_cast<int> (n.v[1])) } };
}
inline void splitExponent (DoublePair x, DoublePair& mantissa, DoublePair& exponent) noexcept
{
    for (int i = 0; i < 2; ++i)
    {
        int e = 0;
        mantissa.v[i] = 2.0 * std::frexp (x.v[i], &e);
        exponent.v[i] = static_cast<double> (e - 1);
    }
}

//==============================================================================
struct FloatQuad
{
    float v[4];
};

inline FloatQuad quadOf (float a, float b, float c, float d) noexcept
{
    return { { a, b, c, d } };
}
inline FloatQuad splat (float x) noexcept
{
    return { { x, x, x, x } };
}
inline FloatQuad load (const float* p) noexcept
{
    return { { p[0], p[1], p[2], p[3] } };
}
inline void store (float* p, FloatQuad x) noexcept
{
    std::copy (x.v, x.v + 4, p);
}

template <typename Operation>
inline FloatQuad eachLane (FloatQuad x, FloatQuad y, Operation&& operation) noexcept
{
    return { { operation (x.v[0], y.v[0]), operation (x.v[1], y.v[1]), operation (x.v[2], y.v[2]), operation (x.v[3], y.v[3]) } };
}

inline FloatQuad operator+ (FloatQuad x, FloatQuad y) noexcept
{
    return eachLane (x, y, [] (float a, float b) { return a + b; });
}
inline FloatQuad operator- (FloatQuad x, FloatQuad y) noexcept
{
    return eachLane (x, y, [] (float a, float b) { return a - b; });
}
inline FloatQuad operator* (FloatQuad x, FloatQuad y) noexcept
{
    return eachLane (x, y, [] (float a, float b) { return a * b; });
}
inline FloatQuad magnitude (FloatQuad x) noexcept
{
    return { { std::abs (x.v[0]), std::abs (x.v[1]), std::abs (x.v[2]), std::abs (x.v[3]) } };
}
inline FloatQuad larger (FloatQuad candidate, FloatQuad held) noexcept
{
    return eachLane (candidate, held, [] (float a, float b) { return a > b ? a : b; });
}
inline FloatQuad smaller (FloatQuad candidate, FloatQuad held) noexcept
{
    return eachLane (candidate, held, [] (float a, float b) { return a < b ? a : b; });
}
inline float lane (FloatQuad x, int index) noexcept
{
    return x.v[index];
}

inline void storeInterleaved (float* p, FloatQuad a, FloatQuad b) noexcept
{
    for (int i = 0; i < 4; ++i)
    {
        p[2 * i] = a.v[i];
        p[2 * i + 1] = b.v[i];
    }
}

template <int count>
inline FloatQuad movedUp (FloatQuad x) noexcept
{
    FloatQuad r { { 0.0f, 0.0f, 0.0f, 0.0f } };
    for (int i = count; i < 4; ++i)
        r.v[i] = x.v[i - count];
    return r;
}
template <int count>
inline FloatQuad movedDown (FloatQuad x) noexcept
{
    FloatQuad r { { 0.0f, 0.0f, 0.0f, 0.0f } };
    for (int i = 0; i + count < 4; ++i)
        r.v[i] = x.v[i + count];
    return r;
}
template <int index>
inline FloatQuad laneEverywhere (FloatQuad x) noexcept
{
    return splat (x.v[index]);
}

inline FloatQuad halvesSwapped (FloatQuad x) noexcept
{
    return { { x.v[2], x.v[3], x.v[0], x.v[1] } };
}
inline bool allLanesFinite (FloatQuad x) noexcept
{
    return std::isfinite (x.v[0]) && std::isfinite (x.v[1]) && std::isfinite (x.v[2]) && std::isfinite (x.v[3]);
}
inline FloatQuad largerPicks (FloatQuad a, FloatQuad b, FloatQuad ifLarger, FloatQuad otherwise) noexcept
{
    FloatQuad r {};
    for (int i = 0; i < 4; ++i)
        r.v[i] = a.v[i] > b.v[i] ? ifLarger.v[i] : otherwise.v[i];
    return r;
}
inline void splitExponent (FloatQuad x, FloatQuad& mantissa, FloatQuad& exponent) noexcept
{
    for (int i = 0; i < 4; ++i)
    {
        int e = 0;
        mantissa.v[i] = 2.0f * std::frexp (x.v[i], &e);
        exponent.v[i] = static_cast<float> (e - 1);
    }
}

inline DoublePair lowerToDoubles (FloatQuad x) noexcept
{
    return { { static_cast<double> (x.v[0]), static_cast<double> (x.v[1]) } };
}
inline FloatQuad toFloats (DoublePair x) noexcept
{
    return { { static_cast<float> (x.v[0]), static_cast<float> (x.v[1]), 0.0f, 0.0f } };
}

//==============================================================================
struct IntQuad
{
    std::int32_t v[4];
};

inline IntQuad roundToInts (FloatQuad x) noexcept
{
    IntQuad r {};
    for (int i = 0; i < 4; ++i)
        r.v[i] = static_cast<std::int32_t> (std::nearbyint (x.v[i]));
    return r;
}
inline FloatQuad toFloats (IntQuad x) noexcept
{
    return { { static_cast<float> (x.v[0]), static_cast<float> (x.v[1]), static_cast<float> (x.v[2]), static_cast<float> (x.v[3]) } };
}
template <int bits>
inline IntQuad shiftedLeft (IntQuad x) noexcept
{
    IntQuad r {};
    for (int i = 0; i < 4; ++i)
        r.v[i] = static_cast<std::int32_t> (static_cast<std::uint32_t> (x.v[i]) << bits);
    return r;
}
inline void store (std::int32_t* p, IntQuad x) noexcept
{
    std::copy (x.v, x.v + 4, p);
}
#endif
} // namespace quorvel::simd
