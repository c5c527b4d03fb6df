#pragma once

#include "dsp/LimiterStages.h"
#include "dsp/SlidingWindowMaximum.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

namespace quorvel
{
/** A peak limiter with look-ahead for the oversampled signal: instant attack, one-pole release.

    Each sample's gain is computed from the largest peak among the most recent lookahead + 1
    samples and applied to the signal delayed by the look-ahead, so the gain is already down
    when a peak leaves the delay. */
class LookaheadLimiter
{
public:
    /** Sizes the delay and the window for a look-ahead in samples and 1 or 2 channels; resets. */
    void prepare (int lookaheadSamples, int numChannels);
    /** Clears the delay and the window; gain back to 1. */
    void reset() noexcept;
    /** Limits the block in place towards `threshold` (linear), releasing with `releaseCoefficient`
        per sample. */
    void process (juce::dsp::AudioBlock<float>& block, float threshold, float releaseCoefficient) noexcept;

    int getLookaheadSamples() const noexcept { return lookaheadSamples; }
    float getGain() const noexcept { return limiterGain; }

private:
    static constexpr int sliceLength = 256; // samples worked at a time

    BlockDelay lookaheadDelay;
    SlidingWindowMaximum window;
    int lookaheadSamples = 0, numChannels = 2;
    float limiterGain = 1.0f;
};
} // namespace quorvel
