#include "editor/SpectrumAnalyser.h"

#include <algorithm>
#include <cmath>

namespace quorvel
{
SpectrumAnalyser::SpectrumAnalyser()
{
    for (auto& s : display)
        s.fill (floorDb);
}

double SpectrumAnalyser::bandFrequency (int band) noexcept
{
    return 20.0 * std::pow (1000.0, band / 255.0);
}

double SpectrumAnalyser::bandPower (const double* binPower, int band, double sampleRate) noexcept
{
    // A Hann window spreads a sine's power over bins whose powers add up to 1.5 times the power
    // of the sine's own bin: dividing a band's sum by that reads the sine's power.
    constexpr double windowBins = 1.5;
    const double binsPerHertz = ringSize / (sampleRate < 1.0 ? 48000.0 : sampleRate);
    const auto bin = [&] (double frequency) { return frequency * binsPerHertz; };

    const double centre = juce::jlimit (1.0, ringSize / 2 - 2.0, bin (bandFrequency (band)));
    const auto below = static_cast<int> (centre);
    const double fraction = centre - below;
    const double between = binPower[below] * (1.0 - fraction) + binPower[below + 1] * fraction;

    const int first = juce::jlimit (1, ringSize / 2 - 1, static_cast<int> (std::ceil (bin (20.0 * std::pow (1000.0, (band - 0.5) / 255.0)))));
    const int last = juce::jlimit (1, ringSize / 2 - 1, static_cast<int> (std::floor (bin (20.0 * std::pow (1000.0, (band + 0.5) / 255.0)))));
    double sum = 0.0, largest = 0.0;
    for (int j = first; j <= last; ++j)
    {
        sum += binPower[j];
        largest = std::max (largest, binPower[j]);
    }

    // A band only two or three bins wide may hold part of a sine's spread: it still reads at
    // least its loudest bin, as a single-bin reading would.
    return std::max ({ between, largest, sum / windowBins });
}

int SpectrumAnalyser::drain (ScopeFrames& scope)
{
    return scope.drain (
        [this] (const Frame* frames, int count)
        {
            for (int i = 0; i < count; ++i)
            {
                const auto& frame = frames[i];
                for (size_t r = 0; r < 4; ++r)
                    rings[r][(size_t) writePosition] = frame[r];
                writePosition = (writePosition + 1) % ringSize;
                ringFill = std::min (ringFill + 1, ringSize);
            }
        });
}

bool SpectrumAnalyser::tick (ScopeFrames& scope, double sampleRate, double nowMs, double hostBlockMs)
{
    lastFramesMs = std::min (lastFramesMs, nowMs); // a clock set back starts the wait afresh
    if (drain (scope) > 0)
    {
        // The largest recent gap between arrivals, forgotten slowly: a host that splits a large
        // device buffer into several calls leaves gaps of the whole buffer. Gaps of a second or
        // more are a stopped transport, not a rhythm.
        const double gap = nowMs - lastFramesMs;
        arrivalGapMs *= 0.98;
        if (gap < 1000.0)
            arrivalGapMs = std::max (arrivalGapMs, gap);

        framesSinceCompute = true;
        lastFramesMs = nowMs;
    }

    if (++tickCounter % 2 != 0)
        return false;

    const auto before = display;

    if (framesSinceCompute)
    {
        if (ringFill == ringSize)
        {
            compute (sampleRate < 1.0 ? 48000.0 : sampleRate);
            framesSinceCompute = false;
        }
    }
    else if (nowMs - lastFramesMs > std::min (1000.0, std::max ({ 100.0, hostBlockMs, 1.5 * arrivalGapMs })))
    {
        for (auto& s : display)
            for (auto& v : s)
                v = std::max (v - 3.0f, floorDb);
    }

    return display != before;
}

void SpectrumAnalyser::compute (double sampleRate)
{
    std::array<std::array<double, numBands>, 2> power {};
    std::array<double, ringSize / 2> binPower {};

    for (size_t r = 0; r < 4; ++r)
    {
        std::fill (work.begin(), work.end(), 0.0f);
        for (int j = 0; j < ringSize; ++j)
            work[(size_t) j] = rings[r][(size_t) ((writePosition + j) % ringSize)];

        window.multiplyWithWindowingTable (work.data(), (size_t) ringSize);
        fft.performFrequencyOnlyForwardTransform (work.data());

        for (size_t j = 0; j < binPower.size(); ++j)
        {
            const float m = work[j] / 1024.0f;
            binPower[j] = 0.5 * static_cast<double> (m) * m;
        }

        auto& accumulator = power[r / 2];
        for (int k = 0; k < numBands; ++k)
            accumulator[(size_t) k] += bandPower (binPower.data(), k, sampleRate);
    }

    for (size_t s = 0; s < 2; ++s)
    {
        for (size_t k = 0; k < numBands; ++k)
        {
            const auto v = static_cast<float> (10.0 * std::log10 (std::max (power[s][k], 1.0e-10)));
            auto& old = display[s][k];
            old = v > old ? v : old + (v - old) * 0.25f;
        }
    }
}
} // namespace quorvel
