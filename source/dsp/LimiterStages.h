#pragma once

// The stages both limiters share around their own gain law: the largest peak over a window gives
// each sample the gain that holds it to the threshold, and the delayed signal is scaled by the
// smoothed gains; the delay alone serves whatever must stay in line with the chain's latency.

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

/** Delays channels through their rings of `ringLength` samples (a delay of ringLength - 1, at
    least 1) in place, each delayed sample passed through `scale (k, sample)` for the block's
    k-th sample: out = scale (k, ring[read]); ring[write] = in; with read one ahead of write.
    Works in runs that do not wrap so the inner loop is a plain copy. */
template <typename Scale>
inline void delayThroughRings (float* const* io, float* const* rings, int numChannels, int ringLength, int& writePos, int numSamples,
                               Scale&& scale) noexcept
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
                samples[k] = scale (done + k, out);
            }
        }

        writePos = (writePos + run) % ringLength;
        done += run;
    }
}

/** delayThroughRings with every delayed sample scaled by its gain. */
inline void delayAndScale (float* const* io, float* const* rings, int numChannels, int ringLength, int& writePos, const float* gains,
                           int numSamples) noexcept
{
    delayThroughRings (io, rings, numChannels, ringLength, writePos, numSamples, [gains] (int k, float x) { return x * gains[k]; });
}

/** The rings take the samples and the delay goes on, but nothing is read back: what a
    delayThroughRings later reads is as if every call had been one. */
inline void writeIntoRings (const float* const* in, float* const* rings, int numChannels, int ringLength, int& writePos, int numSamples) noexcept
{
    for (int done = 0; done < numSamples;)
    {
        const int run = std::min (numSamples - done, ringLength - writePos);
        for (int ch = 0; ch < numChannels; ++ch)
            std::copy (in[ch] + done, in[ch] + done + run, rings[ch] + writePos);
        writePos = (writePos + run) % ringLength;
        done += run;
    }
}

/** delayThroughRings and nothing more. */
inline void delayInPlace (float* const* io, float* const* rings, int numChannels, int ringLength, int& writePos, int numSamples) noexcept
{
    delayThroughRings (io, rings, numChannels, ringLength, writePos, numSamples, [] (int, float x) { return x; });
}
} // namespace quorvel
