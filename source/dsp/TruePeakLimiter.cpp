#include "dsp/TruePeakLimiter.h"

#include <algorithm>
#include <cmath>

namespace quorvel
{
void TruePeakLimiter::prepare (double sampleRate, int newNumChannels)
{
    constexpr double pi = 3.14159265358979323846;

    numChannels = juce::jlimit (1, 2, newNumChannels);
    const int b = static_cast<int> (std::ceil (0.0015 * sampleRate));
    delaySamples = b + 16;
    windowSamples = b + 48;

    if (delay.getNumChannels() != numChannels || delay.getNumSamples() != delaySamples + 1)
        delay.setSize (numChannels, delaySamples + 1);

    window.prepare (windowSamples);

    for (auto& tap : phaseCoefficients)
        for (auto& c : tap)
            c = 0.0;

    for (int i = 0; i <= 48; ++i)
    {
        const double x = (i - 24) * pi / 4.0;
        const double h = std::abs (x) < 1e-8 ? 1.0 : std::sin (x) / x;
        phaseCoefficients[i / 4][i % 4] = h * 0.5 * (1.0 - std::cos (2.0 * pi * i / 48.0));
    }

    attackCoefficient = static_cast<float> (std::exp (-1.0 / (0.00015 * sampleRate)));
    releaseCoefficient = static_cast<float> (std::exp (-1.0 / (0.1 * sampleRate)));

    reset();
}

void TruePeakLimiter::reset() noexcept
{
    delay.clear();
    for (auto& channel : history)
        for (auto& h : channel)
            h = 0.0;

    window.reset();
    sampleCounter = 0;
    delayWritePos = 0;
    historyPos = 0;
    gain = 1.0f;
}

void TruePeakLimiter::process (juce::AudioBuffer<float>& buffer, int numSamples, float ceilingDb) noexcept
{
    if (delaySamples <= 0)
        return;

    const auto threshold = static_cast<float> (std::pow (10.0, 0.05 * (ceilingDb - 0.15)));
    const int ringLength = delaySamples + 1;

    float* io[2] = { buffer.getWritePointer (0), numChannels > 1 ? buffer.getWritePointer (1) : nullptr };
    float* delayed[2] = { delay.getWritePointer (0), numChannels > 1 ? delay.getWritePointer (1) : nullptr };

    for (int i = 0; i < numSamples; ++i)
    {
        float peak = 1.0e-10f;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float x = io[ch][i];
            double* h = history[ch];
            h[historyPos] = x;
            h[historyPos + numTaps] = x;
            peak = std::max (peak, std::abs (x));

            // The newest sample sits at historyPos; tap t reads t samples further back.
            const double* newestFirst = h + historyPos + numTaps;
            double y[numPhases] = { 0.0, 0.0, 0.0, 0.0 };
            for (int t = 0; t < numTaps; ++t)
            {
                const double sample = newestFirst[-t];
                for (int p = 0; p < numPhases; ++p)
                    y[p] += phaseCoefficients[t][p] * sample;
            }

            for (int p = 0; p < numPhases; ++p)
                peak = std::max (peak, std::abs (static_cast<float> (y[p])));
        }

        historyPos = historyPos + 1 == numTaps ? 0 : historyPos + 1;

        const float maximum = window.push (peak, sampleCounter);
        const float target = std::min (threshold / maximum, 1.0f);
        const float coefficient = gain > target ? attackCoefficient : releaseCoefficient;
        gain = (1.0f - coefficient) * target + coefficient * gain;

        const int read = delayWritePos + 1 == ringLength ? 0 : delayWritePos + 1;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float out = delayed[ch][read];
            delayed[ch][delayWritePos] = io[ch][i];
            io[ch][i] = out * gain;
        }
        delayWritePos = read;

        ++sampleCounter;
    }
}
} // namespace quorvel
