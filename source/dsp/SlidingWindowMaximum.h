#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "dsp/SimdLanes.h"

namespace quorvel
{
/** The largest of the most recent `window` + 1 peaks, in constant time per peak whatever the
    signal.

    Time is cut into spans of window + 1 peaks. The window ending at a peak is the tail of the
    previous span (from the position after this peak's) joined to the head of the current span
    (up to this peak), so its maximum is the larger of the previous span's suffix maximum at the
    next position and the running maximum of the current span. When a span is complete its
    suffix maxima are taken, walking it backwards once, for the span that follows. Before the
    first full span (after prepare or reset) the missing tail counts as 0, so the result is the
    largest peak seen so far; peaks are expected to be positive. */
class SlidingWindowMaximum
{
public:
    /** Sizes the spans for a window of `windowLength` samples (at least 0). May allocate. */
    void prepare (int windowLength)
    {
        span = static_cast<std::size_t> (std::max (0, windowLength)) + 1;
        currentSpan.assign (span, 0.0f);
        // One more entry than the span: the suffix maximum past a span's end is 0.
        previousSuffix.assign (span + 1, 0.0f);
        reset();
    }

    /** Forgets every peak. */
    void reset() noexcept
    {
        std::fill (previousSuffix.begin(), previousSuffix.end(), 0.0f);
        position = 0;
        runningMaximum = 0.0f;
    }

    /** Adds one peak and returns the largest of the last window + 1 peaks. */
    float push (float peak) noexcept
    {
        float maximum;
        pushBlock (&peak, &maximum, 1);
        return maximum;
    }

    /** push() for n consecutive peaks; maxima[k] receives the window maximum after peaks[k]. */
    void pushBlock (const float* peaks, float* maxima, int n) noexcept
    {
        if (span == 0)
            return;

        float* const current = currentSpan.data();
        const float* const suffix = previousSuffix.data();

        for (int k = 0; k < n;)
        {
            // Up to the end of the current span, with no branch in the loop.
            const auto run = static_cast<int> (std::min (static_cast<std::size_t> (n - k), span - position));
            float running = runningMaximum;
            int i = 0;
            // Four at a time: each quad's running maxima from within (every lane against the
            // lanes below it), then against the maximum before the quad. Maxima are exact, so the
            // results are those of one peak at a time.
            {
                using namespace simd;
                FloatQuad before = splat (running);
                for (; i + 4 <= run; i += 4)
                {
                    const auto at = position + static_cast<std::size_t> (i);
                    const FloatQuad p = load (peaks + k + i);
                    store (current + at, p);
                    FloatQuad within = larger (p, movedUp<1> (p));
                    within = larger (within, movedUp<2> (within));
                    const FloatQuad runningHere = larger (within, before);
                    store (maxima + k + i, larger (load (suffix + at + 1), runningHere));
                    before = laneEverywhere<3> (runningHere);
                }
                running = lane (before, 0);
            }
            for (; i < run; ++i)
            {
                const auto at = position + static_cast<std::size_t> (i);
                const float peak = peaks[k + i];
                current[at] = peak;
                running = peak > running ? peak : running;
                const float tail = suffix[at + 1];
                maxima[k + i] = tail > running ? tail : running;
            }
            runningMaximum = running;
            position += static_cast<std::size_t> (run);
            k += run;

            if (position == span)
                finishSpan();
        }
    }

private:
    void finishSpan() noexcept
    {
        float* const suffix = previousSuffix.data();
        const float* const current = currentSpan.data();
        float maximum = 0.0f;
        std::size_t j = span;
        // The quads at the span's end first, four at a time as in pushBlock, mirrored.
        {
            using namespace simd;
            FloatQuad after = splat (maximum);
            for (; j >= 4; j -= 4)
            {
                const FloatQuad c = load (current + j - 4);
                FloatQuad within = larger (c, movedDown<1> (c));
                within = larger (within, movedDown<2> (within));
                const FloatQuad suffixHere = larger (within, after);
                store (suffix + j - 4, suffixHere);
                after = laneEverywhere<0> (suffixHere);
            }
            maximum = lane (after, 0);
        }
        while (j-- > 0)
        {
            maximum = current[j] > maximum ? current[j] : maximum;
            suffix[j] = maximum;
        }
        position = 0;
        runningMaximum = 0.0f;
    }

    std::vector<float> currentSpan, previousSuffix;
    std::size_t span = 0, position = 0;
    float runningMaximum = 0.0f;
};
} // namespace quorvel
