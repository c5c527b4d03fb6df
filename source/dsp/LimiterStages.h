#pragma once

// The stages both limiters share around their own gain law: the largest peak over a window gives
// each sample the gain that holds it to the threshold, and the delayed signal is scaled by the
// smoothed gains.

#include "dsp/SlidingWindowMaximum.h"

#include <algorithm>

namespace quorvel
{
/** Pushes a slice's peaks through the window and gives every sample the gain (at most 1) that
    brings the window's largest peak to `threshold`. `maxima` is the caller's scratch. */
inline void windowedGainTargets (SlidingWindowMaximum& window, const float* peaks, float* maxima, float* targets, int numSamples,
                                 float threshold) noexcept
{
    window.pushBlock (peaks, maxima, numSamples);
    for (int k = 0; k < numSamples; ++k)
        targets[k] = std::min (threshold / maxima[k], 1.0f);
}

/** Delays one or two channels through their rings of `ringLength` samples (a delay of
    ringLength - 1) and scales every delayed sample by its gain, in place:
    out = ring[read] * gains[k]; ring[write] = in; with read one ahead of write.
    Works in runs that do not wrap so the inner loop is a plain copy-and-scale. */
inline void delayAndScale (float* const* io, float* const* rings, int numChannels, int ringLength, int& writePos, const float* gains,
                           int numSamples) noexcept
{
    for (int done = 0; done < numSamples;)
    {
        const int read = writePos + 1 == ringLength ? 0 : writePos + 1;
        const int run = std::min (numSamples - done, ringLength - std::max (read, writePos));

        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* const samples = io[ch] + done;
            const float* const from = rings[ch] + read;
            float* const to = rings[ch] + writePos;
            for (int k = 0; k < run; ++k)
            {
                const float out = from[k];
                to[k] = samples[k];
                samples[k] = out * gains[done + k];
            }
        }

        writePos = (writePos + run) % ringLength;
        done += run;
    }
}
} // namespace quorvel
