/*
 * Computes the windowed-sinc taps once and stores each in two layouts: the per-phase lists that
 * sum walks and the delay-by-phase table that sumEveryPhase walks. Both must hold the same weights
 * for their results to agree.
 */
#include "dsp/TruePeakInterpolator.h"

#include <algorithm>
#include <cmath>

namespace quorvel
{
int TruePeakInterpolator::factorForRate (double sampleRate) noexcept
{
    // Rounds to the nearest hertz, so 95999.7 counts as 96000 and gives 2; the clamp keeps a
    // negative rate out of the unsigned conversion.
    const auto rate = static_cast<unsigned long> (std::max (0.0, sampleRate) + 0.5);
    return rate < 96000 ? 4 : (rate < 192000 ? 2 : 0);
}

void TruePeakInterpolator::design (int pointsPerSample)
{
    constexpr double pi = 3.14159265358979323846;

    factor = pointsPerSample == 4 || pointsPerSample == 2 ? pointsPerSample : 0;
    // Taps are appended at numTaps, so a repeated design must start from empty phases.
    phases = {};
    weightsByDelay = {};
    length = 0;
    largestWeightSum = 0.0;
    if (factor == 0)
        return;

    const auto f = static_cast<unsigned int> (factor);
    constexpr auto taps = static_cast<unsigned int> (numTaps);
    // Rounded up: 49 taps give 13 delays at factor 4 and 25 at factor 2.
    length = static_cast<int> ((taps + f - 1) / f);

    // libebur128's arithmetic, operation for operation.
    for (unsigned int j = 0; j < taps; ++j)
    {
        const double m = static_cast<double> (j) - static_cast<double> (taps - 1) / 2.0;
        double c = 1.0;
        // The centre tap, j = 24, has m = 0 and keeps 1, avoiding 0 / 0.
        if (std::fabs (m) > 0.000001)
            c = std::sin (m * pi / f) / (m * pi / f);
        c *= 0.5 * (1 - std::cos (2 * pi * j / (taps - 1)));

        // At factor 4 this leaves phase 0 only the centre tap: delay 6, weight 1.
        if (std::fabs (c) > 0.000001)
        {
            auto& phase = phases[j % f];
            phase.delays[static_cast<std::size_t> (phase.numTaps)] = static_cast<int> (j / f);
            phase.weights[static_cast<std::size_t> (phase.numTaps)] = c;
            ++phase.numTaps;
            weightsByDelay[j / f][j % f] = c;
        }
    }

    for (int p = 0; p < factor; ++p)
    {
        const auto& phase = phases[static_cast<std::size_t> (p)];
        double total = 0.0;
        for (int t = 0; t < phase.numTaps; ++t)
            total += std::abs (phase.weights[static_cast<std::size_t> (t)]);
        largestWeightSum = std::max (largestWeightSum, total);
    }
}
} // namespace quorvel
