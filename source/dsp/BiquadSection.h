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
    /** True once a glide step left every coefficient unchanged: with the same target and step
        every later step would too, so gliding stops until the target changes. */
    bool settled = true;

    /** Moves every running coefficient a fraction `step` of the way towards its target. */
    void glide (double step) noexcept
    {
        if (settled)
            return;

        const BiquadCoefficients before = current;
        current.b0 += (target.b0 - current.b0) * step;
        current.b1 += (target.b1 - current.b1) * step;
        current.b2 += (target.b2 - current.b2) * step;
        current.a1 += (target.a1 - current.a1) * step;
        current.a2 += (target.a2 - current.a2) * step;

        settled = current.b0 == before.b0 && current.b1 == before.b1 && current.b2 == before.b2 && current.a1 == before.a1 && current.a2 == before.a2;
    }

    /** One step of the transposed direct form II with coefficients c and state (s1, s2), in
        double precision; the output is rounded to single precision. */
    static float tick (const BiquadCoefficients& c, double& s1, double& s2, float input) noexcept
    {
        const double y = input;
        const double out = c.b0 * y + s1;
        s1 = c.b1 * y - c.a1 * out + s2;
        s2 = c.b2 * y - c.a2 * out;
        return static_cast<float> (out);
    }

    /** Filters one sample of channel `ch` with the running coefficients. */
    float processSample (int ch, float input) noexcept { return tick (current, z1[ch], z2[ch], input); }

    /** Clears the state and jumps to the target coefficients. */
    void reset() noexcept
    {
        z1[0] = z1[1] = z2[0] = z2[1] = 0.0;
        current = target;
        settled = true;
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
} // namespace BiquadType

/** Designs the section's target coefficients (bilinear-transform designs with the corner prewarped;
    shelves have slope 1 and ignore q). The frequency is limited to 5 Hz ... 0.44 x sampleRate. */
void designBiquad (BiquadSection& section, int type, double sampleRate, double frequency, double q, double gainDb) noexcept;
} // namespace quorvel
