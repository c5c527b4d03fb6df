// Compiled for AVX (see source/CMakeLists.txt): only reached where wide::enabled() says so.

#include "dsp/WideKernels.h"

#if defined(QUORVEL_WIDE_KERNELS)
#include <immintrin.h>

namespace quorvel::wide
{
namespace
{
    inline __m256 magnitudeOf (__m256 x) noexcept
    {
        return _mm256_andnot_ps (_mm256_set1_ps (-0.0f), x);
    }
} // namespace

int halfBandPairSums (const float* pairs, int m, const float* older, const float* newer, int numOutputs, float* sums) noexcept
{
    int k = 0;
    for (; k + 16 <= numOutputs; k += 16)
    {
        __m256 first = _mm256_setzero_ps(), second = _mm256_setzero_ps();
        for (int j = 0; j <= m; ++j)
        {
            const __m256 c = _mm256_broadcast_ss (pairs + j);
            first = _mm256_add_ps (first, _mm256_mul_ps (_mm256_add_ps (_mm256_loadu_ps (older + k + j), _mm256_loadu_ps (newer + k - j)), c));
            second = _mm256_add_ps (second, _mm256_mul_ps (_mm256_add_ps (_mm256_loadu_ps (older + k + 8 + j), _mm256_loadu_ps (newer + k + 8 - j)), c));
        }
        _mm256_storeu_ps (sums + k, first);
        _mm256_storeu_ps (sums + k + 8, second);
    }
    return k;
}

void screenFramesOf13Taps (const float* newest, int numFrames, const float (*weights)[8], float* largestFirst, float* largestSecond) noexcept
{
    __m256 w[13];
    for (int d = 0; d < 13; ++d)
        w[d] = _mm256_loadu_ps (weights[d]);

    for (int f = 0; f < numFrames; ++f)
    {
        // Every phase of both channels in one register; the even and the odd delays apart.
        const float* frame = newest + 4 * f;
        __m256 even = _mm256_setzero_ps(), odd = _mm256_setzero_ps();
        for (int d = 0; d + 1 < 13; d += 2)
        {
            even = _mm256_add_ps (even, _mm256_mul_ps (_mm256_broadcast_ps (reinterpret_cast<const __m128*> (frame - 4 * d)), w[d]));
            odd = _mm256_add_ps (odd, _mm256_mul_ps (_mm256_broadcast_ps (reinterpret_cast<const __m128*> (frame - 4 * (d + 1))), w[d + 1]));
        }
        even = _mm256_add_ps (even, _mm256_mul_ps (_mm256_broadcast_ps (reinterpret_cast<const __m128*> (frame - 4 * 12)), w[12]));
        const __m256 values = _mm256_add_ps (even, odd);

        // Lanes (first, second) for phases 0 and 1, then 2 and 3: each channel's largest.
        const __m256 magnitudes = magnitudeOf (values);
        __m128 largest = _mm_max_ps (_mm256_castps256_ps128 (magnitudes), _mm256_extractf128_ps (magnitudes, 1));
        largest = _mm_max_ps (largest, _mm_movehl_ps (largest, largest));
        const __m256 zeroWhereFinite = _mm256_sub_ps (values, values);
        const bool finite = _mm256_movemask_ps (_mm256_cmp_ps (zeroWhereFinite, zeroWhereFinite, _CMP_ORD_Q)) == 0xff;
        const float notANumber = __builtin_nanf ("");
        largestFirst[f] = finite ? _mm_cvtss_f32 (largest) : notANumber;
        largestSecond[f] = finite ? _mm_cvtss_f32 (_mm_shuffle_ps (largest, largest, 1)) : notANumber;
    }
}

void followModelLanes (const float* ratios, const float* powers, int n, const float* inverseDrive, float release, float* gains, float* sums) noexcept
{
    const __m256 one = _mm256_set1_ps (1.0f), rel = _mm256_set1_ps (release), attackShare = _mm256_set1_ps (1.0f - release);
    __m256 g[3], s[3], drive[3];
    for (int q = 0; q < 3; ++q)
    {
        g[q] = _mm256_loadu_ps (gains + 8 * q);
        s[q] = _mm256_loadu_ps (sums + 8 * q);
        drive[q] = _mm256_loadu_ps (inverseDrive + 8 * q);
    }
    for (int k = 0; k < n; ++k)
    {
        const __m256 ratio = _mm256_broadcast_ss (ratios + k), power = _mm256_broadcast_ss (powers + k);
        for (int q = 0; q < 3; ++q)
        {
            const __m256 target = _mm256_min_ps (_mm256_mul_ps (ratio, drive[q]), one);
            g[q] = _mm256_min_ps (target, _mm256_add_ps (_mm256_mul_ps (attackShare, target), _mm256_mul_ps (rel, g[q])));
            s[q] = _mm256_add_ps (s[q], _mm256_mul_ps (_mm256_mul_ps (power, g[q]), g[q]));
        }
    }
    for (int q = 0; q < 3; ++q)
    {
        _mm256_storeu_ps (gains + 8 * q, g[q]);
        _mm256_storeu_ps (sums + 8 * q, s[q]);
    }
}
} // namespace quorvel::wide
#else
namespace quorvel::wide
{
int halfBandPairSums (const float*, int, const float*, const float*, int, float*) noexcept
{
    return 0;
}
void screenFramesOf13Taps (const float*, int, const float (*)[8], float*, float*) noexcept {}
void followModelLanes (const float*, const float*, int, const float*, float, float*, float*) noexcept {}
} // namespace quorvel::wide
#endif
