#include "dsp/TruePeakLimiter.h"

#include "dsp/DelayedGain.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
 #include <emmintrin.h>
 #define QUORVEL_TRUE_PEAK_SSE2 1
#endif

namespace quorvel
{
void TruePeakLimiter::prepare (double sampleRate, int newNumChannels)
{
    constexpr double pi = 3.14159265358979323846;

    numChannels = juce::jlimit (1, 2, newNumChannels);
    const int b = static_cast<int> (std::ceil (0.0015 * sampleRate));
    delaySamples = b + 16;
    windowSamples = b + 48;

    if (delay.getNumChannels() != numChannels || delay.getNumSamples() != delaySamples + 1)
        delay.setSize (numChannels, delaySamples + 1);

    window.prepare (windowSamples);

    for (auto& tap : phaseCoefficients)
        for (auto& c : tap)
            c = 0.0;

    for (int i = 0; i <= 48; ++i)
    {
        const double x = (i - 24) * pi / 4.0;
        const double h = std::abs (x) < 1e-8 ? 1.0 : std::sin (x) / x;
        phaseCoefficients[i / 4][i % 4] = h * 0.5 * (1.0 - std::cos (2.0 * pi * i / 48.0));
    }

    largestTapSum = 0.0;
    for (int p = 0; p < numPhases; ++p)
    {
        double sum = 0.0;
        for (int t = 0; t < numTaps; ++t)
            sum += std::abs (phaseCoefficients[t][p]);
        largestTapSum = std::max (largestTapSum, sum);
    }

    attackCoefficient = static_cast<float> (std::exp (-1.0 / (0.00015 * sampleRate)));
    releaseCoefficient = static_cast<float> (std::exp (-1.0 / (0.1 * sampleRate)));

    reset();
}

void TruePeakLimiter::reset() noexcept
{
    delay.clear();
    for (auto& channel : history)
        for (auto& h : channel)
            h = 0.0;

    window.reset();
    delayWritePos = 0;
    historyPos = 0;
    gain = 1.0f;
}

void TruePeakLimiter::process (juce::AudioBuffer<float>& buffer, int numSamples, float ceilingDb) noexcept
{
    if (delaySamples <= 0)
        return;

    const auto threshold = static_cast<float> (std::pow (10.0, 0.05 * (ceilingDb - 0.15)));
    const int ringLength = delaySamples + 1;

    float* io[2] = { buffer.getWritePointer (0), numChannels > 1 ? buffer.getWritePointer (1) : nullptr };
    float* delayed[2] = { delay.getWritePointer (0), numChannels > 1 ? delay.getWritePointer (1) : nullptr };

    // Work in slices: first every sample's peak estimate, then the gains, then the delayed and
    // scaled signal, so each loop stays simple.
    constexpr int sliceLength = 256;
    float peaks[sliceLength], maxima[sliceLength], targets[sliceLength], gains[sliceLength];

    for (int start = 0; start < numSamples; start += sliceLength)
    {
        const int n = std::min (sliceLength, numSamples - start);

        // The peak estimates go in groups. An interpolated value cannot exceed the loudest
        // sample it reads times the largest sum of a phase's coefficient magnitudes; when that
        // bound (with room for the rounding to single precision) stays at or under the threshold,
        // the group's exact estimates could change no gain: a window maximum at or under the
        // threshold gives the target 1 however it is made up, and one above it comes from a
        // peak outside the group. Such a group counts its samples' magnitudes only.
        constexpr int groupLength = 16;
        for (int groupStart = 0; groupStart < n; groupStart += groupLength)
        {
            const int groupEnd = std::min (n, groupStart + groupLength);

            double loudest = 0.0;
            for (int ch = 0; ch < numChannels; ++ch)
            {
                for (int t = 0; t < numTaps; ++t)
                    loudest = std::max (loudest, std::abs (history[ch][t]));
                for (int k = groupStart; k < groupEnd; ++k)
                    loudest = std::max (loudest, static_cast<double> (std::abs (io[ch][start + k])));
            }
            const bool interpolate = loudest * largestTapSum * (1.0 + 1.0e-6) > static_cast<double> (threshold);

            for (int k = groupStart; k < groupEnd; ++k)
            {
                const int i = start + k;
                float peak = 1.0e-10f;
                for (int ch = 0; ch < numChannels; ++ch)
                {
                    const float x = io[ch][i];
                    double* h = history[ch];
                    h[historyPos] = x;
                    h[historyPos + numTaps] = x;
                    peak = std::max (peak, std::abs (x));

                    if (! interpolate)
                        continue;

                    // The newest sample sits at historyPos; tap t reads t samples further back. Each
                    // phase sums its taps in order t = 0 ... 12; the four phases run side by side.
                    const double* newestFirst = h + historyPos + numTaps;
                   #if QUORVEL_TRUE_PEAK_SSE2
                    __m128d y01 = _mm_setzero_pd(), y23 = _mm_setzero_pd();
                    for (int t = 0; t < numTaps; ++t)
                    {
                        const __m128d sample = _mm_set1_pd (newestFirst[-t]);
                        y01 = _mm_add_pd (y01, _mm_mul_pd (_mm_load_pd (phaseCoefficients[t]), sample));
                        y23 = _mm_add_pd (y23, _mm_mul_pd (_mm_load_pd (phaseCoefficients[t] + 2), sample));
                    }
                    // Largest magnitude of the four phases, rounded to single precision.
                    const __m128 magnitudes = _mm_andnot_ps (_mm_set1_ps (-0.0f), _mm_movelh_ps (_mm_cvtpd_ps (y01), _mm_cvtpd_ps (y23)));
                    const __m128 pairs = _mm_max_ps (magnitudes, _mm_movehl_ps (magnitudes, magnitudes));
                    peak = std::max (peak, _mm_cvtss_f32 (_mm_max_ss (pairs, _mm_shuffle_ps (pairs, pairs, 1))));
                   #else
                    double y[numPhases] = { 0.0, 0.0, 0.0, 0.0 };
                    for (int t = 0; t < numTaps; ++t)
                    {
                        const double sample = newestFirst[-t];
                        for (int p = 0; p < numPhases; ++p)
                            y[p] += phaseCoefficients[t][p] * sample;
                    }

                    for (int p = 0; p < numPhases; ++p)
                        peak = std::max (peak, std::abs (static_cast<float> (y[p])));
                   #endif
                }

                peaks[k] = peak;
                historyPos = historyPos + 1 == numTaps ? 0 : historyPos + 1;
            }
        }

        window.pushBlock (peaks, maxima, n);

        for (int k = 0; k < n; ++k)
            targets[k] = std::min (threshold / maxima[k], 1.0f);

        float g = gain;
        for (int k = 0; k < n; ++k)
        {
            const float coefficient = g > targets[k] ? attackCoefficient : releaseCoefficient;
            g = (1.0f - coefficient) * targets[k] + coefficient * g;
            gains[k] = g;
        }
        gain = g;

        float* slice[2] = { io[0] + start, numChannels > 1 ? io[1] + start : nullptr };
        delayAndScale (slice, delayed, numChannels, ringLength, delayWritePos, gains, n);
    }
}
} // namespace quorvel
