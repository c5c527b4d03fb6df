#pragma once

#include "offline/InterpolatedPeak.h"

namespace quorvel::offline
{
/** A true-peak reading finer than a loudness meter's: every channel interpolated at 16 times the
    sample rate with a Kaiser-windowed sinc of 64 taps per phase (summed in single precision), and
    the largest magnitude of the interpolated signal kept. Fed in order, block by block; the
    reading covers everything fed (the last half kernel of samples is read against the silence
    that follows the end).

    Only the points where a bound on the interpolation (InterpolationBound) allows a value above
    the largest found so far are evaluated; the reading is the one every point would give, to the
    bit. `everyPoint` evaluates them all, the reference the tests hold the pruned reading to. */
class ReferenceTruePeakMeter
{
public:
    static constexpr int oversampling = 16;
    static constexpr int halfTaps = 32;
    static constexpr int taps = 2 * halfTaps;

    explicit ReferenceTruePeakMeter (int numChannels, bool everyPoint = false);

    void add (const float* const* channels, int numSamples) { scan.add (channels, numSamples); }

    /** Largest interpolated magnitude so far, linear, over all channels (tail included). */
    double peak() const;
    double peakDb() const;

    const InterpolatedPeakScan<float>& scanner() const noexcept { return scan; }

    /** The 64-tap phases at 1/16 ... 15/16 of a sample. */
    static InterpolatorPhases phases();

private:
    InterpolatedPeakScan<float> scan;
};
} // namespace quorvel::offline
