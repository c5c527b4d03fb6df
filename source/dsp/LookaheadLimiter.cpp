#include "dsp/LookaheadLimiter.h"

#include <algorithm>
#include <cmath>

namespace quorvel
{
void LookaheadLimiter::prepare (int newLookaheadSamples, int newNumChannels)
{
    lookaheadSamples = std::max (0, newLookaheadSamples);
    numChannels = juce::jlimit (1, 2, newNumChannels);

    lookaheadDelay.prepare (numChannels, lookaheadSamples, sliceLength);

    window.prepare (lookaheadSamples);
    reset();
}

void LookaheadLimiter::reset() noexcept
{
    lookaheadDelay.reset();
    window.reset();
    limiterGain = 1.0f;
}

void LookaheadLimiter::process (juce::dsp::AudioBlock<float>& block, float threshold, float releaseCoefficient) noexcept
{
    const auto numSamples = static_cast<int> (block.getNumSamples());
    if (numSamples == 0)
        return;

    const float rel = releaseCoefficient;
    float* x[2] = { block.getChannelPointer (0), numChannels > 1 ? block.getChannelPointer (1) : nullptr };

    // Work in slices: the peaks and the gains of a slice are found first, then the delayed signal
    // is scaled, so the simple loops run without the window's branches in the way.
    float peaks[sliceLength], maxima[sliceLength], targets[sliceLength], gains[sliceLength];

    for (int start = 0; start < numSamples; start += sliceLength)
    {
        const int n = std::min (sliceLength, numSamples - start);

        if (numChannels > 1)
            for (int k = 0; k < n; ++k)
                peaks[k] = std::max (std::max (1.0e-10f, std::abs (x[0][start + k])), std::abs (x[1][start + k]));
        else
            for (int k = 0; k < n; ++k)
                peaks[k] = std::max (1.0e-10f, std::abs (x[0][start + k]));

        windowedGainTargets (window, peaks, maxima, targets, n, threshold);

        float gain = limiterGain;
        for (int k = 0; k < n; ++k)
        {
            gain = gain > targets[k] ? targets[k] : (1.0f - rel) * targets[k] + rel * gain;
            gains[k] = gain;
        }
        limiterGain = gain;

        float* io[2] = { x[0] + start, numChannels > 1 ? x[1] + start : nullptr };
        lookaheadDelay.process (io, io, n, [&gains] (int k, float sample) { return sample * gains[k]; });
    }
}
} // namespace quorvel
