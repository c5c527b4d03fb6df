#include "offline/ReferenceTruePeak.h"

#include <cmath>

namespace quorvel::offline
{
namespace
{
    double besselI0 (double x)
    {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 50; ++k)
        {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;
        }
        return sum;
    }
} // namespace

InterpolatorPhases ReferenceTruePeakMeter::phases()
{
    // The point at fraction p/16 between samples halfTaps - 1 and halfTaps of the window sits
    // (k - (halfTaps - 1) - p/16) samples from sample k; the weights are rounded to single
    // precision, as the phases are summed in it.
    constexpr double beta = 8.0;
    constexpr double pi = 3.14159265358979323846;
    const double norm = besselI0 (beta);

    InterpolatorPhases layout;
    layout.window = taps;
    layout.centre = halfTaps - 1;
    for (int p = 1; p < oversampling; ++p)
    {
        InterpolatorPhases::Phase phase;
        phase.fraction = p / (double) oversampling;
        for (int k = 0; k < taps; ++k)
        {
            const double t = (k - (halfTaps - 1)) - phase.fraction;
            const double sinc = t == 0.0 ? 1.0 : std::sin (pi * t) / (pi * t);
            const double r = t / halfTaps; // within (-1, 1]
            const double window = std::abs (r) >= 1.0 ? 0.0 : besselI0 (beta * std::sqrt (1.0 - r * r)) / norm;
            phase.taps.push_back ({ k, (double) static_cast<float> (sinc * window) });
        }
        layout.phases.push_back (std::move (phase));
    }
    return layout;
}

ReferenceTruePeakMeter::ReferenceTruePeakMeter (int channels, bool everyPoint)
    : scan (phases(), channels)
{
    scan.evaluateEverywhere (everyPoint);
}

double ReferenceTruePeakMeter::peak() const
{
    // The points after the last sample fed, read against silence.
    auto copy = scan;
    copy.addSilence (taps - 1);
    return copy.largest();
}

double ReferenceTruePeakMeter::peakDb() const
{
    return 20.0 * std::log10 (std::max (1.0e-9, peak()));
}
} // namespace quorvel::offline
