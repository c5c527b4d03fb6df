#pragma once

#include "dsp/SimdLanes.h"
#include "dsp/TruePeakInterpolator.h"
#include "dsp/WideKernels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace quorvel
{
/** The frames an interpolated reading of two channels reads, and a first look, in single
    precision, at their interpolated values: every phase of both channels summed at once.

    Each screened value is within `tolerance` x (largest sample it reads) x (the interpolator's
    largest weight sum) of the exact double-precision sum (the weights' and the products' rounding
    and two dozen additions at most, each at most 2^-24 relative), so a frame whose screened values
    stay that far under a level cannot bring an exact value above it, and its exact sums can be
    left out. The frames are kept as they came, so the exact sums read them here too.

    Fed every frame, in order, on one thread; never allocates after `prepare`. */
class TruePeakScreen
{
public:
    static constexpr double tolerance = 4.0e-6;
    /** The most frames one `add` takes. */
    static constexpr int maxFramesPerAdd = 64;

    /** Takes the interpolator's phases. Allocates. */
    void prepare (const TruePeakInterpolator& interpolator)
    {
        length = std::max (1, interpolator.getLength());
        frames.assign (static_cast<std::size_t> (4 * (length - 1 + framesKept)), 0.0f);
        for (int d = 0; d < TruePeakInterpolator::maxTapsPerPhase; ++d)
            for (int p = 0; p < 4; ++p)
                for (int ch = 0; ch < 2; ++ch)
                    weights[d][2 * p + ch] = d < interpolator.getLength() && p < interpolator.getFactor()
                        ? static_cast<float> (interpolator.getWeight (d, p))
                        : 0.0f;
        wide = wide::enabled();
        reset();
    }

    void reset() noexcept
    {
        std::fill (frames.begin(), frames.end(), 0.0f);
        end = length - 1;
        added = 0;
    }

    /** Appends the next `n` frames (at most maxFramesPerAdd; a missing second channel is 0). */
    void add (const float* first, const float* second, int n) noexcept
    {
        n = std::clamp (n, 0, maxFramesPerAdd);
        if (end + n > length - 1 + framesKept)
        {
            // Only the frames the next ones read stay.
            std::copy (frames.begin() + 4 * (end - (length - 1)), frames.begin() + 4 * end, frames.begin());
            end = length - 1;
        }

        float* to = frames.data() + 4 * end;
        for (int k = 0; k < n; ++k)
        {
            const float s = second != nullptr ? second[k] : 0.0f;
            simd::store (to + 4 * k, simd::quadOf (first[k], s, first[k], s));
        }
        end += n;
        added = n;
    }

    /** Each frame of the last `add`: its largest screened magnitude per channel (not a number
        where a value is not finite). */
    void screenAdded (float* largestFirst, float* largestSecond) const noexcept
    {
        switch (length)
        {
            case 13:
                if (wide)
                    wide::screenFramesOf13Taps (frame (0, 0), added, weights, largestFirst, largestSecond);
                else
                    screen<13> (largestFirst, largestSecond);
                break;
            case 25:
                screen<25> (largestFirst, largestSecond);
                break;
            default:
                screen<0> (largestFirst, largestSecond);
                break;
        }
    }

    /** The frame `delay` frames before the `index`-th frame of the last `add` (delay 0: that
        frame; up to the interpolator's length - 1), as (first, second, first, second). */
    const float* frame (int index, int delay) const noexcept { return frames.data() + 4 * (end - added + index - delay); }

    /** The largest magnitude per channel of the frames the first frame of the last `add` reads
        before it (the interpolator's length - 1). */
    void loudestBefore (float& first, float& second) const noexcept
    {
        simd::FloatQuad loudest = simd::splat (0.0f);
        for (int d = 1; d < length; ++d)
            loudest = simd::larger (simd::magnitude (simd::load (frame (0, d))), loudest);
        first = simd::lane (loudest, 0);
        second = simd::lane (loudest, 1);
    }

private:
    // Frames kept beyond those the interpolator reads back: the history is moved once per this many.
    static constexpr int framesKept = 4 * maxFramesPerAdd;

    /** screenAdded, with `taps` the length when known at compile time (0: the prepared one). */
    template <int taps>
    void screen (float* largestFirst, float* largestSecond) const noexcept
    {
        using namespace simd;
        const int count = taps > 0 ? taps : length;
        for (int k = 0; k < added; ++k)
        {
            // Phases 0 and 1 (low) and 2 and 3 (high), the even and the odd delays apart so that
            // four sums run side by side.
            const float* newest = frame (k, 0);
            FloatQuad lowEven = splat (0.0f), highEven = lowEven, lowOdd = lowEven, highOdd = lowEven;
            int d = 0;
            for (; d + 1 < count; d += 2)
            {
                const FloatQuad even = load (newest - 4 * d), odd = load (newest - 4 * (d + 1));
                lowEven = lowEven + even * load (weights[d]);
                highEven = highEven + even * load (weights[d] + 4);
                lowOdd = lowOdd + odd * load (weights[d + 1]);
                highOdd = highOdd + odd * load (weights[d + 1] + 4);
            }
            if (d < count)
            {
                const FloatQuad even = load (newest - 4 * d);
                lowEven = lowEven + even * load (weights[d]);
                highEven = highEven + even * load (weights[d] + 4);
            }
            const FloatQuad low = lowEven + lowOdd, high = highEven + highOdd;

            // Lanes (first, second, first, second), then each channel's larger in the lower two.
            const FloatQuad magnitudes = larger (magnitude (low), magnitude (high));
            const FloatQuad largestOfAll = larger (magnitudes, halvesSwapped (magnitudes));
            const bool finite = allLanesFinite (low + high);
            largestFirst[k] = finite ? lane (largestOfAll, 0) : std::numeric_limits<float>::quiet_NaN();
            largestSecond[k] = finite ? lane (largestOfAll, 1) : std::numeric_limits<float>::quiet_NaN();
        }
    }

    int length = 1, end = 0, added = 0;
    bool wide = false;
    std::vector<float> frames; // (first, second, first, second) per frame, oldest first
    alignas (16) float weights[TruePeakInterpolator::maxTapsPerPhase][8] {};
};
} // namespace quorvel
