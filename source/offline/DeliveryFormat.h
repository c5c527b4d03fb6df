#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace quorvel::offline
{
/** How a master is delivered: the file's sample format and rate, and the dither that takes it to
    an integer format. The file type itself comes from the destination's extension. */
struct DeliveryFormat
{
    enum class Samples
    {
        int16,
        int24,
        float32
    };

    enum class Dither
    {
        none,  // rounded to the nearest step
        flat,  // triangular (TPDF) dither of two steps' width, white
        shaped // the same dither with its noise moved away from the ear's most sensitive band
    };

    Samples samples = Samples::int24;
    double sampleRate = 0.0; // 0: the input's
    Dither dither = Dither::none;
    std::uint32_t ditherSeed = 1;

    int bitsPerSample() const noexcept { return samples == Samples::int16 ? 16 : samples == Samples::int24 ? 24 : 32; }
    bool isFloat() const noexcept { return samples == Samples::float32; }

    /** The rate the file is written at, for an input at `inputRate`. */
    double fileRate (double inputRate) const noexcept { return sampleRate > 0.0 ? sampleRate : inputRate; }

    /** The rates a master can be converted to. */
    static bool isDeliveryRate (double rate) noexcept { return rate == 44100.0 || rate == 48000.0 || rate == 88200.0 || rate == 96000.0; }

    /** "16-bit, converted to 44.1 kHz, TPDF dither" and the like. */
    juce::String describe (double inputRate) const;

    bool operator== (const DeliveryFormat& other) const noexcept
    {
        return samples == other.samples && sampleRate == other.sampleRate && dither == other.dither && ditherSeed == other.ditherSeed;
    }
};
} // namespace quorvel::offline
