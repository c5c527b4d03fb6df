#pragma once

namespace quorvel
{
/** Coefficients of one second-order section, normalised so that a0 = 1. */
struct BiquadCoefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

/** One second-order filter section in transposed direct form II. It keeps the coefficients it
    runs with (`current`), the ones it glides towards (`target`) and the state of two channels. */
struct BiquadSection
{
    BiquadCoefficients current;
    BiquadCoefficients target;
    double z1[2] = { 0.0, 0.0 };
    double z2[2] = { 0.0, 0.0 };

    /** Moves every running coefficient a fraction `step` of the way towards its target. */
    void glide (double step) noexcept
    {
        current.b0 += (target.b0 - current.b0) * step;
        current.b1 += (target.b1 - current.b1) * step;
        current.b2 += (target.b2 - current.b2) * step;
        current.a1 += (target.a1 - current.a1) * step;
        current.a2 += (target.a2 - current.a2) * step;
    }

    /** Filters one sample of channel `ch` with the running coefficients; the result is single precision. */
    float processSample (int ch, float input) noexcept
    {
        const double y = input;
        const double out = current.b0 * y + z1[ch];
        z1[ch] = current.b1 * y - current.a1 * out + z2[ch];
        z2[ch] = current.b2 * y - current.a2 * out;
        return static_cast<float> (out);
    }

    /** Clears the state and jumps to the target coefficients. */
    void reset() noexcept
    {
        z1[0] = z1[1] = z2[0] = z2[1] = 0.0;
        current = target;
    }
};

/** Filter shapes understood by designBiquad. Any other value designs a high shelf. */
namespace BiquadType
{
    enum : int
    {
        highPass = 0,
        peaking = 1,
        lowShelf = 2,
        highShelf = 3
    };
}

/** Designs the section's target coefficients (bilinear-transform designs with the corner prewarped;
    shelves have slope 1 and ignore q). The frequency is limited to 5 Hz ... 0.44 x sampleRate. */
void designBiquad (BiquadSection& section, int type, double sampleRate, double frequency, double q, double gainDb) noexcept;
} // namespace quorvel
