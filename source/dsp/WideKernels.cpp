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
    // Four runs of eight outputs side by side, each run's sum in its own register: the additions
    // of neighbouring runs do not wait for one another.
    int k = 0;
    for (; k + 32 <= numOutputs; k += 32)
    {
        __m256 s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
        for (int j = 0; j <= m; ++j)
        {
            const __m256 c = _mm256_broadcast_ss (pairs + j);
            s0 = _mm256_add_ps (s0, _mm256_mul_ps (_mm256_add_ps (_mm256_loadu_ps (older + k + j), _mm256_loadu_ps (newer + k - j)), c));
            s1 = _mm256_add_ps (s1, _mm256_mul_ps (_mm256_add_ps (_mm256_loadu_ps (older + k + 8 + j), _mm256_loadu_ps (newer + k + 8 - j)), c));
            s2 = _mm256_add_ps (s2, _mm256_mul_ps (_mm256_add_ps (_mm256_loadu_ps (older + k + 16 + j), _mm256_loadu_ps (newer + k + 16 - j)), c));
            s3 = _mm256_add_ps (s3, _mm256_mul_ps (_mm256_add_ps (_mm256_loadu_ps (older + k + 24 + j), _mm256_loadu_ps (newer + k + 24 - j)), c));
        }
        _mm256_storeu_ps (sums + k, s0);
        _mm256_storeu_ps (sums + k + 8, s1);
        _mm256_storeu_ps (sums + k + 16, s2);
        _mm256_storeu_ps (sums + k + 24, s3);
    }
    for (; k + 8 <= numOutputs; k += 8)
    {
        __m256 s0 = _mm256_setzero_ps();
        for (int j = 0; j <= m; ++j)
            s0 = _mm256_add_ps (s0, _mm256_mul_ps (_mm256_add_ps (_mm256_loadu_ps (older + k + j), _mm256_loadu_ps (newer + k - j)),
                                                   _mm256_broadcast_ss (pairs + j)));
        _mm256_storeu_ps (sums + k, s0);
    }
    return k;
}

void screenFramesOf13Taps (const float* newest, int numFrames, const float (*weights)[8], float* largestFirst, float* largestSecond) noexcept
{
    __m256 w[13];
    for (int d = 0; d < 13; ++d)
        w[d] = _mm256_loadu_ps (weights[d]);
    const float notANumber = __builtin_nanf ("");

    const auto tapsOf = [&w] (const float* frame, int d) noexcept
    { return _mm256_mul_ps (_mm256_broadcast_ps (reinterpret_cast<const __m128*> (frame - 4 * d)), w[d]); };

    const auto largestOf = [&] (__m256 values, int f) noexcept
    {
        // Lanes (first, second) for phases 0 and 1, then 2 and 3: each channel's largest.
        const __m256 magnitudes = magnitudeOf (values);
        __m128 largest = _mm_max_ps (_mm256_castps256_ps128 (magnitudes), _mm256_extractf128_ps (magnitudes, 1));
        largest = _mm_max_ps (largest, _mm_movehl_ps (largest, largest));
        const __m256 zeroWhereFinite = _mm256_sub_ps (values, values);
        const bool finite = _mm256_movemask_ps (_mm256_cmp_ps (zeroWhereFinite, zeroWhereFinite, _CMP_ORD_Q)) == 0xff;
        largestFirst[f] = finite ? _mm_cvtss_f32 (largest) : notANumber;
        largestSecond[f] = finite ? _mm_cvtss_f32 (_mm_shuffle_ps (largest, largest, 1)) : notANumber;
    };

    // Every phase of both channels in one register; the even and the odd delays apart, and two
    // frames side by side.
    int f = 0;
    for (; f + 2 <= numFrames; f += 2)
    {
        const float* a = newest + 4 * f;
        const float* b = a + 4;
        __m256 evenA = _mm256_setzero_ps(), oddA = evenA, evenB = evenA, oddB = evenA;
        for (int d = 0; d + 1 < 13; d += 2)
        {
            evenA = _mm256_add_ps (evenA, tapsOf (a, d));
            oddA = _mm256_add_ps (oddA, tapsOf (a, d + 1));
            evenB = _mm256_add_ps (evenB, tapsOf (b, d));
            oddB = _mm256_add_ps (oddB, tapsOf (b, d + 1));
        }
        evenA = _mm256_add_ps (evenA, tapsOf (a, 12));
        evenB = _mm256_add_ps (evenB, tapsOf (b, 12));
        largestOf (_mm256_add_ps (evenA, oddA), f);
        largestOf (_mm256_add_ps (evenB, oddB), f + 1);
    }
    for (; f < numFrames; ++f)
    {
        const float* a = newest + 4 * f;
        __m256 even = _mm256_setzero_ps(), odd = even;
        for (int d = 0; d + 1 < 13; d += 2)
        {
            even = _mm256_add_ps (even, tapsOf (a, d));
            odd = _mm256_add_ps (odd, tapsOf (a, d + 1));
        }
        even = _mm256_add_ps (even, tapsOf (a, 12));
        largestOf (_mm256_add_ps (even, odd), f);
    }
}

namespace
{
    /** Two sections side by side on four lanes (a's two channels, then b's), each lane's state
        updated only where `active`. */
    struct SectionPair
    {
        __m256d b0, b1, b2, a1, a2, z1, z2;

        SectionPair (const double (*c)[5], double (*s1)[2], double (*s2)[2], int a) noexcept
            : b0 (_mm256_setr_pd (c[a][0], c[a][0], c[a + 1][0], c[a + 1][0])),
              b1 (_mm256_setr_pd (c[a][1], c[a][1], c[a + 1][1], c[a + 1][1])),
              b2 (_mm256_setr_pd (c[a][2], c[a][2], c[a + 1][2], c[a + 1][2])),
              a1 (_mm256_setr_pd (c[a][3], c[a][3], c[a + 1][3], c[a + 1][3])),
              a2 (_mm256_setr_pd (c[a][4], c[a][4], c[a + 1][4], c[a + 1][4])),
              z1 (_mm256_setr_pd (s1[a][0], s1[a][1], s1[a + 1][0], s1[a + 1][1])),
              z2 (_mm256_setr_pd (s2[a][0], s2[a][1], s2[a + 1][0], s2[a + 1][1]))
        {
        }

        template <bool masked>
        __m128 tick (__m128 input, __m256d active) noexcept
        {
            const __m256d y = _mm256_cvtps_pd (input);
            const __m256d out = _mm256_add_pd (_mm256_mul_pd (b0, y), z1);
            const __m256d newZ1 = _mm256_add_pd (_mm256_sub_pd (_mm256_mul_pd (b1, y), _mm256_mul_pd (a1, out)), z2);
            const __m256d newZ2 = _mm256_sub_pd (_mm256_mul_pd (b2, y), _mm256_mul_pd (a2, out));
            if (masked)
            {
                z1 = _mm256_blendv_pd (z1, newZ1, active);
                z2 = _mm256_blendv_pd (z2, newZ2, active);
            }
            else
            {
                z1 = newZ1;
                z2 = newZ2;
            }
            return _mm256_cvtpd_ps (out);
        }

        void store (double (*s1)[2], double (*s2)[2], int a) const noexcept
        {
            alignas (32) double v[4];
            _mm256_store_pd (v, z1);
            s1[a][0] = v[0];
            s1[a][1] = v[1];
            s1[a + 1][0] = v[2];
            s1[a + 1][1] = v[3];
            _mm256_store_pd (v, z2);
            s2[a][0] = v[0];
            s2[a][1] = v[1];
            s2[a + 1][0] = v[2];
            s2[a + 1][1] = v[3];
        }
    };

    // Whether a pipe step must keep some lanes' states (while the pipe fills and empties).
    struct Masked
    {
        static constexpr bool value = true;
    };
    struct Steady
    {
        static constexpr bool value = false;
    };

    inline __m256d lanesActive (bool lower, bool upper) noexcept
    {
        const double on = __builtin_bit_cast (double, ~0ull);
        return _mm256_setr_pd (lower ? on : 0.0, lower ? on : 0.0, upper ? on : 0.0, upper ? on : 0.0);
    }
} // namespace

void equaliseStereo (const double (*coefficients)[5], double (*z1)[2], double (*z2)[2], float* lowpass, double split, const float* trimmedLeft,
                     const float* trimmedRight, int n, float* equalisedLeft, float* equalisedRight, float* highLeft, float* highRight,
                     double* sumFull, double* sumHigh) noexcept
{
    if (n <= 0)
        return;

    // Sections 0 and 1, then 2 and 3, each pair's second a sample behind its first; section 4
    // alone, two samples behind the input. Step s takes sample s in and gives sample s - 2 out.
    SectionPair first (coefficients, z1, z2, 0), second (coefficients, z1, z2, 2);
    const double* c4 = coefficients[4];
    const __m128d b0 = _mm_set1_pd (c4[0]), b1 = _mm_set1_pd (c4[1]), b2 = _mm_set1_pd (c4[2]), a1 = _mm_set1_pd (c4[3]), a2 = _mm_set1_pd (c4[4]);
    __m128d z1Last = _mm_setr_pd (z1[4][0], z1[4][1]), z2Last = _mm_setr_pd (z2[4][0], z2[4][1]);
    const __m128d splitPair = _mm_set1_pd (split), restPair = _mm_set1_pd (1.0 - split);
    __m128 low = _mm_setr_ps (lowpass[0], lowpass[1], 0.0f, 0.0f);
    __m128 firstOut = _mm_setzero_ps(), secondOut = _mm_setzero_ps(); // the pairs' outputs of the step before

    const auto step = [&] (int s, auto masked)
    {
        constexpr bool isMasked = decltype (masked)::value;
        const float inL = s < n ? trimmedLeft[s] : 0.0f, inR = s < n ? trimmedRight[s] : 0.0f;
        const __m128 intoFirst = _mm_movelh_ps (_mm_setr_ps (inL, inR, 0.0f, 0.0f), firstOut);
        firstOut = first.tick<isMasked> (intoFirst, isMasked ? lanesActive (s < n, s >= 1 && s <= n) : __m256d {});
        const __m128 intoSecond = _mm_shuffle_ps (firstOut, secondOut, _MM_SHUFFLE (1, 0, 3, 2));
        secondOut = second.tick<isMasked> (intoSecond, isMasked ? lanesActive (s >= 1 && s <= n, s >= 2) : __m256d {});
        if (s < 2)
            return;

        // Section 4 and the band split for sample s - 2.
        const int k = s - 2;
        const __m128d y = _mm_cvtps_pd (_mm_movehl_ps (secondOut, secondOut));
        const __m128d out = _mm_add_pd (_mm_mul_pd (b0, y), z1Last);
        z1Last = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (b1, y), _mm_mul_pd (a1, out)), z2Last);
        z2Last = _mm_sub_pd (_mm_mul_pd (b2, y), _mm_mul_pd (a2, out));
        const __m128 e = _mm_cvtpd_ps (out);

        const __m128d ed = _mm_cvtps_pd (e);
        low = _mm_cvtpd_ps (_mm_add_pd (_mm_mul_pd (_mm_cvtps_pd (low), splitPair), _mm_mul_pd (restPair, ed)));
        const __m128 h = _mm_sub_ps (e, low);
        const __m128d hd = _mm_cvtps_pd (h);

        equalisedLeft[k] = _mm_cvtss_f32 (e);
        equalisedRight[k] = _mm_cvtss_f32 (_mm_shuffle_ps (e, e, 1));
        highLeft[k] = _mm_cvtss_f32 (h);
        highRight[k] = _mm_cvtss_f32 (_mm_shuffle_ps (h, h, 1));

        const __m128d e2 = _mm_mul_pd (ed, ed), h2 = _mm_mul_pd (hd, hd);
        sumFull[k] = (0.0 + _mm_cvtsd_f64 (e2)) + _mm_cvtsd_f64 (_mm_unpackhi_pd (e2, e2));
        sumHigh[k] = (0.0 + _mm_cvtsd_f64 (h2)) + _mm_cvtsd_f64 (_mm_unpackhi_pd (h2, h2));
    };

    // Every lane has a sample to take from step 2 to step n - 1; the steps around them fill and
    // empty the pipe.
    int s = 0;
    for (; s < 2 && s < n + 2; ++s)
        step (s, Masked {});
    for (; s < n; ++s)
        step (s, Steady {});
    for (; s < n + 2; ++s)
        step (s, Masked {});

    first.store (z1, z2, 0);
    second.store (z1, z2, 2);
    alignas (16) double v[2];
    _mm_store_pd (v, z1Last);
    z1[4][0] = v[0];
    z1[4][1] = v[1];
    _mm_store_pd (v, z2Last);
    z2[4][0] = v[0];
    z2[4][1] = v[1];
    lowpass[0] = _mm_cvtss_f32 (low);
    lowpass[1] = _mm_cvtss_f32 (_mm_shuffle_ps (low, low, 1));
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
void equaliseStereo (const double (*)[5], double (*)[2], double (*)[2], float*, double, const float*, const float*, int, float*, float*, float*, float*,
                     double*, double*) noexcept
{
}
} // namespace quorvel::wide
#endif
