#include "dsp/TruePeakLimiter.h"


#include <algorithm>
#include <cmath>

#include "dsp/SimdLanes.h"

namespace quorvel
{
using namespace simd;

void TruePeakLimiter::prepare (double sampleRate, int newNumChannels)
{
    numChannels = juce::jlimit (1, 2, newNumChannels);
    const int b = static_cast<int> (std::ceil (0.0015 * sampleRate));
    delaySamples = b + 16;
    windowSamples = b + 48;

    delay.prepare (numChannels, delaySamples, sliceLength);

    window.prepare (windowSamples);

    interpolator.design (4);
    jassert (interpolator.getLength() == historyLength);
    screen.prepare (interpolator);

    attackCoefficient = static_cast<float> (std::exp (-1.0 / (0.00015 * sampleRate)));
    releaseCoefficient = static_cast<float> (std::exp (-1.0 / (0.1 * sampleRate)));

    reset();
}

void TruePeakLimiter::reset() noexcept
{
    delay.reset();
    screen.reset();

    window.reset();
    gain = 1.0f;
}

void TruePeakLimiter::process (juce::AudioBuffer<float>& buffer, int numSamples, float ceilingDb) noexcept
{
    if (delaySamples <= 0)
        return;

    const auto threshold = static_cast<float> (std::pow (10.0, 0.05 * (ceilingDb - 0.15)));

    float* io[2] = { buffer.getWritePointer (0), numChannels > 1 ? buffer.getWritePointer (1) : nullptr };

    // Work in slices: first every sample's peak estimate, then the gains, then the delayed and
    // scaled signal, so each loop stays simple.
    float peaks[sliceLength], maxima[sliceLength], targets[sliceLength], gains[sliceLength];

    for (int start = 0; start < numSamples; start += sliceLength)
    {
        const int n = std::min (sliceLength, numSamples - start);

        estimatePeaks (io, start, n, threshold, peaks);

        windowedGainTargets (window, peaks, maxima, targets, n, threshold);

        float g = gain;
        for (int k = 0; k < n; ++k)
        {
            const float coefficient = g > targets[k] ? attackCoefficient : releaseCoefficient;
            g = (1.0f - coefficient) * targets[k] + coefficient * g;
            gains[k] = g;
        }
        gain = g;

        float* slice[2] = { io[0] + start, numChannels > 1 ? io[1] + start : nullptr };
        delay.process (slice, slice, n, [&gains] (int k, float sample) { return sample * gains[k]; });
    }
}
void TruePeakLimiter::estimatePeaks (float* const* io, int start, int n, float threshold, float* peaks) noexcept
{
    // The peak estimates go in groups. An interpolated value cannot exceed the loudest
    // sample it reads times the largest sum of a phase's coefficient magnitudes; when that
    // bound (with room for the rounding to single precision) stays at or under the threshold,
    // the group's exact estimates could change no gain: a window maximum at or under the
    // threshold gives the target 1 however it is made up, and one above it comes from a
    // peak outside the group. Such a group counts its samples' magnitudes only.
    constexpr int groupLength = 16;
    for (int groupStart = 0; groupStart < n; groupStart += groupLength)
    {
        const int count = std::min (n - groupStart, groupLength);
        const float* first = io[0] + start + groupStart;
        const float* second = numChannels > 1 ? io[1] + start + groupStart : nullptr;
        screen.add (first, second, count);

        float before[2];
        screen.loudestBefore (before[0], before[1]);
        float loudest = std::max (before[0], before[1]);
        for (int k = 0; k < count; ++k)
        {
            const float peak = std::max (std::abs (first[k]), second != nullptr ? std::abs (second[k]) : 0.0f);
            loudest = std::max (loudest, peak);
            peaks[groupStart + k] = std::max (1.0e-10f, peak);
        }
        const double bound = static_cast<double> (loudest) * interpolator.getLargestWeightSum();
        if (! (bound * (1.0 + 1.0e-6) > static_cast<double> (threshold)))
            continue;

        // Inside an interpolated group, a sample whose screened values stay under the threshold
        // by more than the screen's error could change no gain either, for the same reason.
        const double screenedCeiling = static_cast<double> (threshold) - TruePeakScreen::tolerance * bound - 1.0e-30;
        float screened[2][groupLength];
        screen.screenAdded (screened[0], screened[1]);
        for (int k = 0; k < count; ++k)
        {
            if (screened[0][k] <= screenedCeiling && screened[1][k] <= screenedCeiling)
                continue;

            // Each phase summed from the newest sample back in double precision, its value
            // rounded to single precision before its magnitude counts.
            DoublePair values[4];
            interpolator.sumEveryPhase<4, historyLength> (
                splat (0.0), [this, k] (int delay, double weight) { return lowerToDoubles (load (screen.frame (k, delay))) * splat (weight); },
                values);
            DoublePair largest = splat (0.0);
            for (const auto& value : values)
                largest = larger (magnitude (roundedToFloat (value)), largest);
            peaks[groupStart + k] = std::max ({ peaks[groupStart + k], static_cast<float> (lane (largest, 0)), static_cast<float> (lane (largest, 1)) });
        }
    }
}
} // namespace quorvel
