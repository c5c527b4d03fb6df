#pragma once

#include <cstddef>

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
} // namespace quorvel
