#include "editor/SpectrumAnalyser.h"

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

int SpectrumAnalyser::bandBin (int band, double sampleRate) noexcept
{
    const double rate = sampleRate < 1.0 ? 48000.0 : sampleRate;
    const auto bin = static_cast<int> (std::round (bandFrequency (band) * ringSize / rate));
    return juce::jlimit (1, ringSize / 2 - 1, bin);
}

int SpectrumAnalyser::drain (juce::AbstractFifo& fifo, const Frame* frames)
{
    const int ready = fifo.getNumReady();
    if (ready <= 0)
        return 0;

    int start1, size1, start2, size2;
    fifo.prepareToRead (ready, start1, size1, start2, size2);

    const auto take = [this, frames] (int start, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            const auto& frame = frames[start + i];
            for (size_t r = 0; r < 4; ++r)
                rings[r][(size_t) writePosition] = frame[r];
            writePosition = (writePosition + 1) % ringSize;
            ringFill = std::min (ringFill + 1, ringSize);
        }
    };

    take (start1, size1);
    take (start2, size2);
    fifo.finishedRead (size1 + size2);
    return size1 + size2;
}

bool SpectrumAnalyser::tick (juce::AbstractFifo& fifo, const Frame* frames, double sampleRate)
{
    const int read = drain (fifo, frames);

    if (++tickCounter % 2 != 0)
        return false;

    const auto before = display;

    if (read == 0)
    {
        for (auto& s : display)
            for (auto& v : s)
                v = std::max (v - 3.0f, floorDb);
    }
    else if (ringFill == ringSize)
    {
        compute (sampleRate < 1.0 ? 48000.0 : sampleRate);
    }

    return display != before;
}

void SpectrumAnalyser::compute (double sampleRate)
{
    std::array<std::array<double, numBands>, 2> power {};

    std::array<int, numBands> bins {};
    for (int k = 0; k < numBands; ++k)
        bins[(size_t) k] = bandBin (k, sampleRate);

    for (size_t r = 0; r < 4; ++r)
    {
        std::fill (work.begin(), work.end(), 0.0f);
        for (int j = 0; j < ringSize; ++j)
            work[(size_t) j] = rings[r][(size_t) ((writePosition + j) % ringSize)];

        window.multiplyWithWindowingTable (work.data(), (size_t) ringSize);
        fft.performFrequencyOnlyForwardTransform (work.data());

        auto& accumulator = power[r / 2];
        for (int k = 0; k < numBands; ++k)
        {
            const float m = work[(size_t) bins[(size_t) k]] / 1024.0f;
            accumulator[(size_t) k] += 0.5 * static_cast<double> (m) * m;
        }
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
