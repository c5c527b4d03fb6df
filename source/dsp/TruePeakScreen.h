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
    products' rounding and two dozen additions at most, each at most 2^-24 relative), so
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
                    weights[d][2 * p + ch] = d < interpolator.getLength() && p < interpolator.getFactor()
                        ? static_cast<float> (interpolator.getWeight (d, p))
                        : 0.0f;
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
        // Phases 0 and 1 (low) and 2 and 3 (high), the even and the odd delays apart so that
        // four sums run side by side.
        FloatQuad lowEven = splat (0.0f), highEven = lowEven, lowOdd = lowEven, highOdd = lowEven;
        int d = 0;
        for (; d + 1 < length; d += 2)
        {
            const FloatQuad even = load (newest - 4 * d), odd = load (newest - 4 * (d + 1));
            lowEven = lowEven + even * load (weights[d]);
            highEven = highEven + even * load (weights[d] + 4);
            lowOdd = lowOdd + odd * load (weights[d + 1]);
            highOdd = highOdd + odd * load (weights[d + 1] + 4);
        }
        if (d < length)
        {
            const FloatQuad even = load (newest - 4 * d);
            lowEven = lowEven + even * load (weights[d]);
            highEven = highEven + even * load (weights[d] + 4);
        }
        const FloatQuad low = lowEven + lowOdd, high = highEven + highOdd;
        if (! allLanesFinite (low + high))
            return false;

        // Lanes (first, second, first, second), then each channel's larger in the lower two.
        const FloatQuad magnitudes = larger (magnitude (low), magnitude (high));
        const FloatQuad largestOfAll = larger (magnitudes, halvesSwapped (magnitudes));
        first = lane (largestOfAll, 0);
        second = lane (largestOfAll, 1);
        return true;
    }

private:
    int length = 1, position = 0;
    std::vector<float> history;
    const float* newest = nullptr;
    alignas (16) float weights[TruePeakInterpolator::maxTapsPerPhase][8] {};
};
} // namespace quorvel
