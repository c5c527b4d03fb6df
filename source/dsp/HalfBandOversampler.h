#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

namespace quorvel
{
/** Four times oversampling for the look-ahead limiter: two half-band equiripple FIR stages up,
    two down, and an allpass fractional delay that makes the round trip a whole number of samples.

    The filters are the framework's half-band equiripple designs at maximum quality, and every
    sample is worked out with the framework's oversampler's arithmetic in the same order, so the
    results are the same bit for bit. What differs is how: four outputs per instruction, and
    histories that are moved once per block instead of shifted at every sample.

    One or two channels. Everything is sized in prepare(); nothing else allocates. */
class HalfBandOversampler
{
public:
    static constexpr int factor = 4;

    /** Sizes the histories and the oversampled buffers for up to `maxBlockSize` samples per call
        and 1 or 2 channels, and resets. May allocate. */
    void prepare (int numChannels, int maxBlockSize);

    /** Clears every history: as freshly prepared. */
    void reset() noexcept;

    /** Oversamples `numSamples` samples of each channel; the result (4 x numSamples samples per
        channel) stays valid until the next call. */
    juce::dsp::AudioBlock<float> processSamplesUp (const float* const* input, int numSamples) noexcept;

    /** Brings the (processed) oversampled block of the last processSamplesUp back to the rate,
        into `numSamples` samples of each channel of `output`. */
    void processSamplesDown (float* const* output, int numSamples) noexcept;

    /** The delay of a round trip, in samples at the rate: a whole number. */
    int getLatencySamples() const noexcept { return latencySamples; }

private:
    /** One half-band filter: the coefficients of its symmetric tap pairs (the others are zero)
        and of its centre tap. */
    struct HalfBandFilter
    {
        std::vector<float> pairs;
        float centre = 0.0f;
        int half() const noexcept { return static_cast<int> (pairs.size()) - 1; } // m: the filter has 4m + 3 taps
    };

    /** One 2x stage: its two filters and, per channel, the histories its filters read. */
    struct Stage
    {
        HalfBandFilter up, down;
        std::vector<float> upHistory[2], evenHistory[2], oddHistory[2];
        std::vector<float> oversampled[2]; // this stage's output when going up, its input when going down
    };

    void upsample (const HalfBandFilter& filter, float* history, const float* input, int numSamples, float* output) noexcept;
    void downsample (const HalfBandFilter& filter, float* even, float* odd, const float* input, int numSamples, float* output) noexcept;

    std::array<Stage, 2> stages;
    std::vector<float> pairSumScratch; // the wide kernels' sums, before the centre taps join them
    bool wide = false;
    float* oversampledChannels[2] = { nullptr, nullptr };
    int numChannels = 0, maxSamples = 0, latencySamples = 0;

    // The allpass fractional delay after the last stage down.
    int delayWhole = 0, delayKept = 1; // the delay's whole samples D, and the D + 1 inputs kept from the last block
    float allpass = 0.0f;
    bool fractional = false, wholeDelayOnly = false;
    std::vector<float> delayLine[2]; // per channel the kept inputs, then room for a block's
    float allpassState[2] = { 0.0f, 0.0f };
};
} // namespace quorvel
