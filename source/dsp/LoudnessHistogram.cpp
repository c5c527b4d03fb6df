#include "dsp/LoudnessHistogram.h"

#include <cmath>

namespace quorvel
{
LoudnessHistogramBins::LoudnessHistogramBins() noexcept
{
    volatile double relativeGate = -10.0;
    relativeGateFactor = std::pow (10.0, relativeGate / 10.0);

    for (int i = 0; i < 1000; ++i)
        energies[i] = std::pow (10.0, (static_cast<double> (i) / 10.0 - 69.95 + 0.691) / 10.0);

    for (int i = 0; i < 1001; ++i)
        boundaries[i] = std::pow (10.0, (static_cast<double> (i) / 10.0 - 70.0 + 0.691) / 10.0);
}

std::size_t LoudnessHistogramBins::binOf (double energy) const noexcept
{
    std::size_t low = 0, high = 1000;
    do
    {
        const std::size_t middle = (low + high) / 2;
        if (energy >= boundaries[middle])
            low = middle;
        else
            high = middle;
    } while (high - low != 1);

    return low;
}

const LoudnessHistogramBins& LoudnessHistogramBins::get() noexcept
{
    static const LoudnessHistogramBins bins;
    return bins;
}
} // namespace quorvel
