#pragma once

#include "dsp/LimiterStages.h"
#include "dsp/SlidingWindowMaximum.h"
#include "dsp/TruePeakInterpolator.h"
#include "dsp/TruePeakScreen.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace quorvel
{
/** A look-ahead limiter at the host rate that keeps true peaks under a ceiling.

    Each sample's peak is the largest of its magnitude and the four interpolated values of the
    true-peak interpolator (TruePeakInterpolator at 4 points per sample: an estimate of the signal
    between samples). The gain follows
    the maximum of those peaks over a sliding window with a 0.15 ms attack and a 100 ms release,
    and is applied to the signal delayed by `getDelaySamples()`. */
class TruePeakLimiter
{
public:
    /** The samples an interpolated point reads (the interpolator's length at 4 points per sample). */
    static constexpr int historyLength = 13;

    TruePeakLimiter() = default;

    /** Sizes the limiter for a rate and 1 or 2 channels and resets it. May allocate. */
    void prepare (double sampleRate, int numChannels);
    /** Clears the delay, the interpolation history and the window; gain back to 1. */
    void reset() noexcept;
    /** Limits samples 0 ... n - 1 of the first channels of `buffer` in place. */
    void process (juce::AudioBuffer<float>& buffer, int numSamples, float ceilingDb) noexcept;

    int getDelaySamples() const noexcept { return delaySamples; }
    int getWindowSamples() const noexcept { return windowSamples; }
    float getGain() const noexcept { return gain; }

private:
    /** Each sample's peak as the limiter sees it (its magnitude, or its 4x interpolated peak where
        that could reach the threshold), for the `n` samples of `io` from `start`. */
    void estimatePeaks (float* const* io, int start, int n, float threshold, float* peaks) noexcept;

    TruePeakInterpolator interpolator;
    TruePeakScreen screen; // also the inputs the interpolated values read
    static constexpr int sliceLength = 256; // samples worked at a time

    BlockDelay delay;
    SlidingWindowMaximum window;
    int delaySamples = 0, windowSamples = 0, numChannels = 2;
    float gain = 1.0f, attackCoefficient = 0.0f, releaseCoefficient = 0.0f;
};
} // namespace quorvel
