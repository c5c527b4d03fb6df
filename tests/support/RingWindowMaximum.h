#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel::test
{
/** The limiters' window maximum as first designed, kept as the oracle the one they use must equal:
    the largest of the most recent `window` + 1 peaks, in amortised constant time per peak.

    A ring of capacity window + 2 holds (peak, time stamp) pairs in decreasing order of peak from
    `front` to `back` (exclusive). A new peak first expires entries that have left the window,
    then drops every entry at the back that it equals or exceeds, and is appended; the front is
    then the maximum. Each peak enters and leaves the ring once. */
class RingWindowMaximum
{
public:
    /** Sizes the ring for a window of `windowLength` samples. May allocate. */
    void prepare (int windowLength)
    {
        window = static_cast<std::uint64_t> (windowLength);
        capacity = static_cast<std::uint64_t> (windowLength) + 2;
        peaks.resize (static_cast<std::size_t> (capacity), 0.0f);
        stamps.resize (static_cast<std::size_t> (capacity), 0);
        reset();
    }

    /** Empties the ring. */
    void reset() noexcept
    {
        front = 0;
        back = 0;
    }

    /** Adds the peak taken at time `now` (which must grow by one per call) and returns the
        largest peak of times now - window ... now. */
    float push (float peak, std::uint64_t now) noexcept
    {
        float maximum;
        pushBlock (&peak, &maximum, 1, now);
        return maximum;
    }

    /** push() for n consecutive peaks taken at times now, now + 1, ...; maxima[k] receives the
        window maximum after peaks[k]. */
    void pushBlock (const float* input, float* maxima, int n, std::uint64_t now) noexcept
    {
        float* const p = peaks.data();
        std::uint64_t* const t = stamps.data();
        std::uint64_t f = front, b = back;

        for (int k = 0; k < n; ++k, ++now)
        {
            const float peak = input[k];

            while (f != b && t[f] + window < now)
                f = next (f);

            // Dropping from the back stops at the first larger peak. The front holds the largest,
            // so a peak at least as large as it empties the ring, and otherwise the front itself
            // stops the walk.
            if (f == b || ! (p[f] > peak))
                b = f;
            else
                while (! (p[previous (b)] > peak))
                    b = previous (b);

            p[b] = peak;
            t[b] = now;
            b = next (b);

            maxima[k] = p[f];
        }

        front = f;
        back = b;
    }

private:
    std::uint64_t next (std::uint64_t index) const noexcept { return index + 1 == capacity ? 0 : index + 1; }
    std::uint64_t previous (std::uint64_t index) const noexcept { return index == 0 ? capacity - 1 : index - 1; }

    std::vector<float> peaks;
    std::vector<std::uint64_t> stamps;
    std::uint64_t window = 0, capacity = 0;
    std::uint64_t front = 0, back = 0;
};
} // namespace quorvel::test
