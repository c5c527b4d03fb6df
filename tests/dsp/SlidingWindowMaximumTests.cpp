#include "dsp/SlidingWindowMaximum.h"
#include "support/RingWindowMaximum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

using quorvel::SlidingWindowMaximum;

namespace
{
/** The largest of peaks[i - window ... i] (fewer at the start), by looking at every one. */
std::vector<float> bruteForceMaxima (const std::vector<float>& peaks, int window)
{
    std::vector<float> maxima (peaks.size());
    for (size_t i = 0; i < peaks.size(); ++i)
    {
        const auto first = i >= static_cast<size_t> (window) ? i - static_cast<size_t> (window) : 0;
        maxima[i] = *std::max_element (peaks.begin() + static_cast<std::ptrdiff_t> (first), peaks.begin() + static_cast<std::ptrdiff_t> (i) + 1);
    }
    return maxima;
}

/** Peaks with runs of equal values, rising and falling ramps and isolated spikes. */
std::vector<float> awkwardPeaks (size_t count, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> level (1.0e-10f, 2.0f);
    std::uniform_int_distribution<int> shape (0, 3), length (1, 40);
    std::vector<float> peaks;
    while (peaks.size() < count)
    {
        const int n = length (rng);
        const float v = level (rng);
        switch (shape (rng))
        {
            case 0:
                for (int i = 0; i < n; ++i)
                    peaks.push_back (v);
                break; // plateau
            case 1:
                for (int i = 0; i < n; ++i)
                    peaks.push_back (v * (float) (i + 1) / (float) n);
                break; // rising
            case 2:
                for (int i = 0; i < n; ++i)
                    peaks.push_back (v * (float) (n - i) / (float) n);
                break; // falling
            default:
                for (int i = 0; i < n; ++i)
                    peaks.push_back (level (rng));
                break; // noise
        }
    }
    peaks.resize (count);
    return peaks;
}
} // namespace

// The limiters take their gain from this maximum: any peak it misses would pass the ceiling. It
// equals the largest peak by brute force, and the ring of decreasing (peak, time) pairs the
// limiters were first built on, maximum for maximum.
TEST (SlidingWindowMaximum, EqualsTheLargestOfTheLastWindowPlusOnePeaksForAnyBlockSplit)
{
    for (const int window : { 0, 1, 2, 7, 120, 576 })
    {
        SCOPED_TRACE (window);
        const auto peaks = awkwardPeaks (5000, static_cast<unsigned> (window) + 1);
        const auto expected = bruteForceMaxima (peaks, window);

        SlidingWindowMaximum maximum;
        maximum.prepare (window);
        quorvel::test::RingWindowMaximum ring;
        ring.prepare (window);
        std::mt19937 rng (5);
        std::uniform_int_distribution<int> blockLength (1, 700);
        std::vector<float> got (peaks.size()), fromRing (peaks.size());
        for (size_t start = 0; start < peaks.size();)
        {
            const auto n = std::min (static_cast<size_t> (blockLength (rng)), peaks.size() - start);
            maximum.pushBlock (peaks.data() + start, got.data() + start, static_cast<int> (n));
            ring.pushBlock (peaks.data() + start, fromRing.data() + start, static_cast<int> (n), start);
            start += n;
        }

        for (size_t i = 0; i < peaks.size(); ++i)
        {
            ASSERT_EQ (got[i], expected[i]) << "at peak " << i;
            ASSERT_EQ (got[i], fromRing[i]) << "at peak " << i;
        }
    }
}

TEST (SlidingWindowMaximum, ResetForgetsEveryEarlierPeak)
{
    SlidingWindowMaximum maximum;
    maximum.prepare (10);
    for (int i = 0; i < 25; ++i)
        maximum.push (i == 17 ? 5.0f : 1.0f); // a spike still inside the window

    maximum.reset();
    EXPECT_EQ (maximum.push (0.25f), 0.25f);
    EXPECT_EQ (maximum.push (0.5f), 0.5f);
    EXPECT_EQ (maximum.push (0.125f), 0.5f);

    maximum.prepare (3); // a new window length also starts afresh
    EXPECT_EQ (maximum.push (0.125f), 0.125f);
}
