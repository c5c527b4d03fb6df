#pragma once

// The stages both limiters share around their own gain law: the largest peak over a window gives
// each sample the gain that holds it to the threshold, and the delayed signal is scaled by the
// smoothed gains; the delay alone serves whatever must stay in line with the chain's latency.

#include "dsp/SlidingWindowMaximum.h"

#include <algorithm>
#include <vector>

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

/** A delay of a fixed number of samples for one or two channels, worked a block at a time: each
    block is written into the ring first, then the block `delay` samples older read out of it.
    The ring holds the delay and the longest block, so neither step overwrites what the other
    still needs and both are plain copies, however long the block is against the delay. */
class BlockDelay
{
public:
    /** Sizes the ring for `delaySamples` (at least 0) and blocks of up to `maxBlock` samples;
        clears it. May allocate. */
    void prepare (int numChannels, int delaySamples, int maxBlock)
    {
        channels = std::clamp (numChannels, 1, 2);
        delay = std::max (0, delaySamples);
        longestBlock = std::max (1, maxBlock);
        length = delay + longestBlock;
        for (int ch = 0; ch < 2; ++ch)
            ring[ch].assign (ch < channels ? static_cast<std::size_t> (length) : 0, 0.0f);
        reset();
    }

    void reset() noexcept
    {
        for (auto& r : ring)
            std::fill (r.begin(), r.end(), 0.0f);
        writePos = 0;
    }

    int getDelaySamples() const noexcept { return delay; }

    /** `out` (which may be `in`) receives `in` delayed, each sample passed through
        `scale (k, sample)` for the block's k-th sample. */
    template <typename Scale>
    void process (const float* const* in, float* const* out, int numSamples, Scale&& scale) noexcept
    {
        for (int done = 0; done < numSamples;)
        {
            const int n = std::min (numSamples - done, longestBlock);
            const float* blockIn[2] = { in[0] + done, channels > 1 ? in[1] + done : nullptr };
            write (blockIn, n);
            int read = writePos - n - delay; // the block `delay` older than the one just written
            if (read < 0)
                read += length;
            for (int k = 0; k < n;)
            {
                const int run = std::min (n - k, length - read);
                for (int ch = 0; ch < channels; ++ch)
                {
                    const float* from = ring[ch].data() + read;
                    float* to = out[ch] + done + k;
                    for (int j = 0; j < run; ++j)
                        to[j] = scale (done + k + j, from[j]);
                }
                k += run;
                read = read + run == length ? 0 : read + run;
            }
            done += n;
        }
    }

    /** The samples delayed as they are. */
    void process (const float* const* in, float* const* out, int numSamples) noexcept
    {
        process (in, out, numSamples, [] (int, float x) { return x; });
    }

    /** The ring takes the samples and the delay goes on, but nothing is read out: what a later
        process reads is as if every call had been one. */
    void write (const float* const* in, int numSamples) noexcept
    {
        for (int done = 0; done < numSamples;)
        {
            const int run = std::min (numSamples - done, length - writePos);
            for (int ch = 0; ch < channels; ++ch)
                std::copy (in[ch] + done, in[ch] + done + run, ring[ch].data() + writePos);
            writePos = writePos + run == length ? 0 : writePos + run;
            done += run;
        }
    }

private:
    std::vector<float> ring[2];
    int channels = 1, delay = 0, longestBlock = 1, length = 1, writePos = 0;
};
} // namespace quorvel
