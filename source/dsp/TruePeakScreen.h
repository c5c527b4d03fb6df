#pragma once

#include "dsp/SimdLanes.h"
#include "dsp/TruePeakInterpolator.h"

#include <algorithm>
#include <vector>

namespace quorvel
{
/** A first look, in single precision, at the interpolated values of the newest frame: every phase
    of both channels summed at once. Each value is within `tolerance` x (largest sample it reads) x
    (the interpolator's largest weight sum) of the exact double-precision sum (the weights' and the
    products' rounding and a dozen additions, each at most 2^-24 relative, with room to spare), so
    a frame whose screened values stay that far under a level cannot bring an exact value above
    it, and its exact sums can be left out. Fed every frame, in order, on the audio thread. */
class TruePeakScreen
{
public:
    static constexpr double tolerance = 4.0e-6;

    /** Takes the interpolator's phases. Allocates. */
    void prepare (const TruePeakInterpolator& interpolator)
    {
        length = std::max (1, interpolator.getLength());
        history.assign (static_cast<std::size_t> (8 * length), 0.0f);
        for (int d = 0; d < TruePeakInterpolator::maxTapsPerPhase; ++d)
            for (int p = 0; p < 4; ++p)
                for (int ch = 0; ch < 2; ++ch)
                    weights[d][2 * p + ch]
                        = d < interpolator.getLength() && p < interpolator.getFactor() ? static_cast<float> (interpolator.getWeight (d, p)) : 0.0f;
        reset();
    }

    void reset() noexcept
    {
        std::fill (history.begin(), history.end(), 0.0f);
        position = 0;
    }

    /** The newest frame (0 for a channel that is not there). */
    void push (float first, float second) noexcept
    {
        // Each frame as (first, second, first, second), written twice, the length apart, so the
        // taps of any frame read one run.
        const simd::FloatQuad frame = simd::quadOf (first, second, first, second);
        simd::store (history.data() + 4 * position, frame);
        simd::store (history.data() + 4 * (position + length), frame);
        newest = history.data() + 4 * (position + length);
        position = position + 1 == length ? 0 : position + 1;
    }

    /** The largest magnitude among the newest frame's screened values, for each channel; false
        (and nothing given) when a value is not finite. */
    bool largest (float& first, float& second) const noexcept
    {
        using namespace simd;
        FloatQuad lowPhases = splat (0.0f), highPhases = splat (0.0f); // phases 0 and 1, 2 and 3
        for (int d = 0; d < length; ++d)
        {
            const FloatQuad frame = load (newest - 4 * d);
            lowPhases = lowPhases + frame * load (weights[d]);
            highPhases = highPhases + frame * load (weights[d] + 4);
        }

        // x - x is 0 for a finite lane and NaN otherwise.
        const FloatQuad finite = (lowPhases - lowPhases) + (highPhases - highPhases);
        if (! (lane (finite, 0) + lane (finite, 1) + lane (finite, 2) + lane (finite, 3) == 0.0f))
            return false;

        const FloatQuad magnitudes = larger (magnitude (lowPhases), magnitude (highPhases));
        first = std::max (lane (magnitudes, 0), lane (magnitudes, 2));
        second = std::max (lane (magnitudes, 1), lane (magnitudes, 3));
        return true;
    }

private:
    int length = 1, position = 0;
    std::vector<float> history;
    const float* newest = nullptr;
    alignas (16) float weights[TruePeakInterpolator::maxTapsPerPhase][8] {};
};
} // namespace quorvel
