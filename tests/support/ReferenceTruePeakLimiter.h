#pragma once

#include "support/RingWindowMaximum.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quorvel::test
{
/** The true-peak limiter as first designed, one sample at a time with nothing left out: the
    oracle the limiter the chain uses must equal. Every sample's peak is the largest of its
    magnitude and the four phases of a 49-tap Hann-windowed 4x sinc interpolation; the gain
    follows the ring window's maximum with a 0.15 ms attack and a 100 ms release and scales the
    signal delayed by 1.5 ms + 16 samples. */
class ReferenceTruePeakLimiter
{
public:
    ReferenceTruePeakLimiter (double sampleRate, int channels)
        : numChannels (channels)
    {
        constexpr double pi = 3.14159265358979323846;
        const int b = static_cast<int> (std::ceil (0.0015 * sampleRate));
        delaySamples = b + 16;
        window.prepare (b + 48);
        for (int i = 0; i <= 48; ++i)
        {
            const double x = (i - 24) * pi / 4.0;
            const double h = std::abs (x) < 1e-8 ? 1.0 : std::sin (x) / x;
            coefficients[i % 4][i / 4] = h * 0.5 * (1.0 - std::cos (2.0 * pi * i / 48.0));
        }
        attack = static_cast<float> (std::exp (-1.0 / (0.00015 * sampleRate)));
        release = static_cast<float> (std::exp (-1.0 / (0.1 * sampleRate)));
        for (int ch = 0; ch < 2; ++ch)
        {
            history[ch].assign (13, 0.0);
            delay[ch].assign (static_cast<size_t> (delaySamples + 1), 0.0f);
        }
    }

    void process (float* const* io, int numSamples, float ceilingDb)
    {
        const auto threshold = static_cast<float> (std::pow (10.0, 0.05 * (ceilingDb - 0.15)));
        for (int i = 0; i < numSamples; ++i)
        {
            float peak = 1.0e-10f;
            for (int ch = 0; ch < numChannels; ++ch)
            {
                const float x = io[ch][i];
                history[ch][(size_t) historyPos] = x;
                peak = std::max (peak, std::abs (x));
                for (int p = 0; p < 4; ++p)
                {
                    double y = 0.0;
                    for (int t = 0; t < 13; ++t)
                        y += coefficients[p][t] * history[ch][(size_t) ((historyPos - t + 13) % 13)];
                    peak = std::max (peak, std::abs (static_cast<float> (y)));
                }
            }
            historyPos = (historyPos + 1) % 13;

            const float target = std::min (threshold / window.push (peak, counter++), 1.0f);
            const float coefficient = gain > target ? attack : release;
            gain = (1.0f - coefficient) * target + coefficient * gain;

            const int read = (writePos + 1) % (delaySamples + 1);
            for (int ch = 0; ch < numChannels; ++ch)
            {
                const float out = delay[ch][(size_t) read];
                delay[ch][(size_t) writePos] = io[ch][i];
                io[ch][i] = out * gain;
            }
            writePos = read;
        }
    }

    float getGain() const noexcept { return gain; }

private:
    int numChannels, delaySamples = 0, historyPos = 0, writePos = 0;
    double coefficients[4][13] {};
    std::vector<double> history[2];
    std::vector<float> delay[2];
    RingWindowMaximum window;
    std::uint64_t counter = 0;
    float gain = 1.0f, attack = 0.0f, release = 0.0f;
};
} // namespace quorvel::test
