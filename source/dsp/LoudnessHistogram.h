#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace quorvel
{
/** The bins integrated loudness is gated in, and loudness range ranked in: 1000 steps of 0.1 LU
    from -70 LUFS, as mean squares, worked out at run time with the C library's pow exactly as the
    reference meter (libebur128's histogram mode) does, so that readings match it to the bit. */
struct LoudnessHistogramBins
{
    double energies[1000];     // the energy each bin stands for (its centre)
    double boundaries[1001];   // the lower edge of each bin, and the top edge of the last
    double relativeGateFactor; // -10 LU

    LoudnessHistogramBins() noexcept;

    /** The bin holding an energy at or above boundaries[0] (binary search, as the reference does). */
    std::size_t binOf (double energy) const noexcept;

    /** The one shared table, built on first use. */
    static const LoudnessHistogramBins& get() noexcept;
};

/** LUFS of a K-weighted mean square over the channels, as the reference meter computes it. */
inline double energyToLoudness (double energy) noexcept
{
    return 10.0 * (std::log (energy) / std::log (10.0)) - 0.691;
}

/** Blocks (gating blocks, or short-term blocks for a loudness range) counted by their energy in
    the bins above; energies under the lowest edge (-70 LUFS) are not counted. Adding never
    allocates once the shared table exists. */
class LoudnessHistogram
{
public:
    static constexpr std::size_t numBins = 1000;

    void add (double energy) noexcept
    {
        const auto& bins = LoudnessHistogramBins::get();
        if (energy >= bins.boundaries[0])
        {
            const auto bin = bins.binOf (energy);
            ++counts[bin];
            lowest = std::min (lowest, bin);
            highest = std::max (highest, bin + 1);
        }
    }

    /** Only the occupied bins are cleared: the others hold 0 already. */
    void clear() noexcept
    {
        if (highest > lowest)
            std::fill (counts.begin() + static_cast<std::ptrdiff_t> (lowest), counts.begin() + static_cast<std::ptrdiff_t> (highest), 0);
        lowest = numBins;
        highest = 0;
    }

    /** Gated LUFS of the blocks of several histograms as one programme: the absolute gate at
        -70 LUFS, the relative gate 10 LU under the mean of all of them, as the reference meter
        gates its histograms (the same arithmetic, histogram after histogram in order).
        `histogramAt (i)` gives the i-th of `count` (nullptr to skip one). -infinity while no block
        lies above the absolute gate. */
    template <typename HistogramAt>
    static double gatedLoudness (std::size_t count, HistogramAt&& histogramAt) noexcept
    {
        const auto& tables = LoudnessHistogramBins::get();
        const double none = -std::numeric_limits<double>::infinity();

        double relativeThreshold = 0.0;
        std::uint64_t blocks = 0;
        for (std::size_t m = 0; m < count; ++m)
            if (const LoudnessHistogram* histogram = histogramAt (m))
                for (std::size_t i = histogram->lowest; i < histogram->highest; ++i)
                {
                    relativeThreshold += static_cast<double> ((*histogram)[i]) * tables.energies[i];
                    blocks += (*histogram)[i];
                }

        if (blocks == 0)
            return none;

        relativeThreshold /= static_cast<double> (blocks);
        relativeThreshold *= tables.relativeGateFactor;

        std::size_t start = 0;
        if (! (relativeThreshold < tables.boundaries[0]))
        {
            start = tables.binOf (relativeThreshold);
            if (relativeThreshold > tables.energies[start])
                ++start;
        }

        double gated = 0.0;
        blocks = 0;
        for (std::size_t m = 0; m < count; ++m)
            if (const LoudnessHistogram* histogram = histogramAt (m))
                for (std::size_t i = std::max (start, histogram->lowest); i < histogram->highest; ++i)
                {
                    gated += static_cast<double> ((*histogram)[i]) * tables.energies[i];
                    blocks += (*histogram)[i];
                }

        if (blocks == 0)
            return none;

        return energyToLoudness (gated / static_cast<double> (blocks));
    }

    /** gatedLoudness of this histogram alone. */
    double gatedLoudness() const noexcept
    {
        return gatedLoudness (1, [this] (std::size_t) { return this; });
    }

    std::uint64_t operator[] (std::size_t bin) const noexcept { return counts[bin]; }

private:
    std::array<std::uint64_t, numBins> counts {};
    std::size_t lowest = numBins, highest = 0; // the occupied bins lie in [lowest, highest)
};
} // namespace quorvel
