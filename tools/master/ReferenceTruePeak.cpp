#include "ReferenceTruePeak.h"

#include <algorithm>
#include <cmath>

namespace quorvel::tools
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

ReferenceTruePeakMeter::ReferenceTruePeakMeter (int channels)
    : numChannels (channels),
      history ((size_t) channels, std::vector<float> ((size_t) taps - 1, 0.0f)),
      largest ((size_t) channels, 0.0)
{
    // The point at fraction p/16 between samples halfTaps - 1 and halfTaps of the window sits
    // (k - (halfTaps - 1) - p/16) samples from sample k.
    constexpr double beta = 8.0;
    constexpr double pi = 3.14159265358979323846;
    const double norm = besselI0 (beta);
    for (int k = 0; k < taps; ++k)
        for (int p = 0; p < oversampling; ++p)
        {
            const double t = (k - (halfTaps - 1)) - p / (double) oversampling;
            const double sinc = t == 0.0 ? 1.0 : std::sin (pi * t) / (pi * t);
            const double r = t / halfTaps; // within (-1, 1]
            const double window = std::abs (r) >= 1.0 ? 0.0 : besselI0 (beta * std::sqrt (1.0 - r * r)) / norm;
            kernel[(size_t) k].h[(size_t) p] = static_cast<float> (sinc * window);
        }
}

void ReferenceTruePeakMeter::add (const float* const* channels, int numSamples)
{
    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto& h = history[(size_t) ch];
        h.resize ((size_t) taps - 1);
        h.insert (h.end(), channels[ch], channels[ch] + numSamples);
        scan (ch, h.data(), numSamples);
        h.erase (h.begin(), h.end() - (taps - 1));
    }
}

void ReferenceTruePeakMeter::scan (int channel, const float* samples, int count)
{
    // Point n covers samples[n .. n + taps - 1]; its phases lie between samples n + halfTaps - 1
    // and n + halfTaps (phase 0 is the sample itself). The first points read the zeros the
    // history starts with. Each phase runs over a stretch of points at a time, which vectorises.
    float best = static_cast<float> (largest[(size_t) channel]);
    constexpr int blockLen = 256;
    alignas (16) float acc[blockLen];
    for (int start = 0; start < count; start += blockLen)
    {
        const int m = std::min (blockLen, count - start);
        for (int p = 1; p < oversampling; ++p)
        {
            std::fill (acc, acc + m, 0.0f);
            for (int k = 0; k < taps; ++k)
            {
                const float hk = kernel[(size_t) k].h[(size_t) p];
                const float* x = samples + start + k;
                for (int n = 0; n < m; ++n)
                    acc[n] += hk * x[n];
            }
            for (int n = 0; n < m; ++n)
                best = std::max (best, std::abs (acc[n]));
        }
        for (int n = 0; n < m; ++n)
            best = std::max (best, std::abs (samples[start + n + halfTaps - 1]));
    }
    largest[(size_t) channel] = best;
}

double ReferenceTruePeakMeter::peak() const
{
    // The points after the last sample fed, read against silence.
    double result = 0.0;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        std::vector<float> tail (history[(size_t) ch]);
        tail.resize (tail.size() + (size_t) taps, 0.0f);
        auto copy = *this;
        copy.scan (ch, tail.data(), taps - 1);
        result = std::max (result, copy.largest[(size_t) ch]);
    }
    return result;
}

double ReferenceTruePeakMeter::peakDb() const
{
    return 20.0 * std::log10 (std::max (1.0e-9, peak()));
}
} // namespace quorvel::tools
