#pragma once

#include "offline/DeliveryFormat.h"

#include <array>
#include <cstdint>
#include <vector>

namespace quorvel::offline
{
/** Turns float samples into the integer steps a 16- or 24-bit file holds: rounded to the nearest
    step, with triangular (TPDF) dither first when asked, optionally noise-shaped by feeding the
    error back through a fixed five-tap filter (the noise falls by about 15 dB where the ear is
    most sensitive, 2 to 5 kHz at 44.1 and 48 kHz, and rises towards the top of the band).
    Clipped to the format's range. Each channel has its own dither generator, seeded from the
    format's seed, so the same input and format always give the same steps. */
class SampleQuantizer
{
public:
    SampleQuantizer (DeliveryFormat format, int numChannels);

    /** Quantizes `numSamples` of every channel in place (the floats become exactly the values the
        file holds) and leaves each channel's steps, in the top bits of 32-bit integers as the
        framework's writers take them, in `steps` (resized to fit). */
    void quantize (float* const* channels, int numSamples, std::vector<std::vector<int>>& steps);

private:
    // A small, fast generator with a 64-bit state (PCG-XSH-RR).
    struct Generator
    {
        std::uint64_t state = 0;
        std::uint32_t next() noexcept;
        float uniform() noexcept { return (float) (next() >> 8) * (1.0f / 16777216.0f); } // [0, 1)
    };

    struct ChannelState
    {
        Generator random;
        std::array<float, 5> errors {}; // newest first
    };

    void roundTo24Bits (float* samples, int* out, int numSamples) const;
    void ditherChannel (ChannelState& state, float* samples, int* out, int numSamples);

    DeliveryFormat format;
    float scale, lowest, highest;
    int shift;
    std::vector<ChannelState> channelStates;
};
} // namespace quorvel::offline
