#pragma once

#include "dsp/SlidingWindowMaximum.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace quorvel
{
/** A look-ahead limiter at the host rate that keeps true peaks under a ceiling.

    Each sample's peak is the largest of its magnitude and four interpolated values from a
    49-tap, 4x Hann-windowed sinc (an estimate of the signal between samples). The gain follows
    the maximum of those peaks over a sliding window with a 0.15 ms attack and a 100 ms release,
    and is applied to the signal delayed by `getDelaySamples()`. */
class TruePeakLimiter
{
public:
    static constexpr int numPhases = 4;
    static constexpr int numTaps = 13;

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
    // phaseCoefficients[t][p]: tap t of phase p, laid out so that the four phases run side by side.
    alignas (16) double phaseCoefficients[numTaps][numPhases] = {};
    // Two copies of the 13 most recent inputs per channel, so a run of 13 is always contiguous.
    double history[2][2 * numTaps] = {};
    double largestTapSum = 0.0; // the largest sum of coefficient magnitudes of a phase
    juce::AudioBuffer<float> delay;
    SlidingWindowMaximum window;
    int delaySamples = 0, windowSamples = 0, numChannels = 2;
    int delayWritePos = 0, historyPos = 0;
    float gain = 1.0f, attackCoefficient = 0.0f, releaseCoefficient = 0.0f;
};
} // namespace quorvel
