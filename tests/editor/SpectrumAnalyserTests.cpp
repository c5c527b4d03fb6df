#include "editor/SpectrumAnalyser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

using namespace quorvel;

namespace
{
/** A scope FIFO as the processor holds it, fed with frames of a sine in both channels of the
    input and, scaled, of the output. */
struct ScopeFeed
{
    juce::AbstractFifo fifo { 32768 };
    std::vector<SpectrumAnalyser::Frame> frames = std::vector<SpectrumAnalyser::Frame> (32768);
    double phase = 0.0;

    void pushSine (int count, double frequency, double sampleRate, float inputAmplitude, float outputAmplitude)
    {
        int start1, size1, start2, size2;
        fifo.prepareToWrite (count, start1, size1, start2, size2);
        const auto write = [&] (int start, int n)
        {
            for (int i = 0; i < n; ++i)
            {
                const auto s = static_cast<float> (std::sin (phase));
                phase += 2.0 * juce::MathConstants<double>::pi * frequency / sampleRate;
                frames[(size_t) (start + i)] = { inputAmplitude * s, inputAmplitude * s, outputAmplitude * s, outputAmplitude * s };
            }
        };
        write (start1, size1);
        write (start2, size2);
        fifo.finishedWrite (size1 + size2);
    }
};

int loudestBand (const std::array<float, SpectrumAnalyser::numBands>& spectrum)
{
    return (int) (std::max_element (spectrum.begin(), spectrum.end()) - spectrum.begin());
}

/** Magnitude of one bin of a Hann-windowed (normalised to sum 4096) unit sine, by a direct DFT
    in double precision: the sine's samples firstSample ... firstSample + 4095. */
double directBinMagnitude (int bin, double frequency, double sampleRate, int firstSample)
{
    constexpr int n = 4096;
    double windowSum = 0.0;
    for (int i = 0; i < n; ++i)
        windowSum += 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (n - 1));

    std::complex<double> sum;
    for (int i = 0; i < n; ++i)
    {
        const double w = (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (n - 1))) * n / windowSum;
        const double x = std::sin (2.0 * juce::MathConstants<double>::pi * frequency * (firstSample + i) / sampleRate);
        sum += w * x * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * bin * i / n);
    }
    return std::abs (sum);
}
} // namespace

TEST (SpectrumAnalyser, BandsReadTheNearestBin)
{
    struct Case { int band; double rate; int bin; };
    const Case cases[] = {
        { 255, 48000.0, 1707 }, { 255, 44100.0, 1858 }, { 255, 0.0, 1707 }, { 255, 0.5, 1707 },
        { 0, 48000.0, 2 }, { 1, 48000.0, 2 }, { 2, 48000.0, 2 }, { 255, 22050.0, 2047 }, { 0, 384000.0, 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (SpectrumAnalyser::bandBin (c.band, c.rate), c.bin) << c.band << " @ " << c.rate;

    EXPECT_DOUBLE_EQ (SpectrumAnalyser::bandFrequency (0), 20.0);
    EXPECT_NEAR (SpectrumAnalyser::bandFrequency (255), 20000.0, 1.0e-6);
}

TEST (SpectrumAnalyser, NothingUntilTheRingsAreFull)
{
    SpectrumAnalyser analyser;
    ScopeFeed feed;
    feed.pushSine (4000, 1000.0, 48000.0, 1.0f, 1.0f);
    analyser.tick (feed.fifo, feed.frames.data(), 48000.0);
    analyser.tick (feed.fifo, feed.frames.data(), 48000.0);
    EXPECT_EQ (feed.fifo.getNumReady(), 0); // every tick drains the FIFO
    EXPECT_EQ (analyser.framesAvailable(), 4000);
    for (int s = 0; s < 2; ++s)
        for (const auto v : analyser.spectrum (s))
            ASSERT_EQ (v, SpectrumAnalyser::floorDb);
}

TEST (SpectrumAnalyser, FullScaleSinePeaksAtItsBandRisesAtOnceAndFallsByAQuarter)
{
    SpectrumAnalyser analyser;
    ScopeFeed feed;
    feed.pushSine (4096, 1000.0, 48000.0, 1.0f, 0.1f);
    analyser.tick (feed.fifo, feed.frames.data(), 48000.0); // odd tick: drains only
    feed.pushSine (512, 1000.0, 48000.0, 1.0f, 0.1f);
    analyser.tick (feed.fifo, feed.frames.data(), 48000.0); // even tick: computes

    // The band nearest 1 kHz (988 Hz, band 144) is the loudest, at the level its one bin (84, at
    // 984 Hz) gives for two full-scale channels: 2 x 0.5 x (magnitude / 1024)^2.
    const auto& input = analyser.spectrum (0);
    const int peak = loudestBand (input);
    EXPECT_EQ (peak, 144);
    const int bin = SpectrumAnalyser::bandBin (peak, 48000.0);
    EXPECT_EQ (bin, 84);
    const double magnitude = directBinMagnitude (bin, 1000.0, 48000.0, 512) / 1024.0;
    EXPECT_NEAR (input[(size_t) peak], 10.0 * std::log10 (2.0 * 0.5 * magnitude * magnitude), 0.05);

    // The output is 20 dB lower.
    const auto& output = analyser.spectrum (1);
    EXPECT_NEAR (output[(size_t) peak], input[(size_t) peak] - 20.0f, 0.01f);
    const float before = input[(size_t) peak];

    // Quieter input: the band closes a quarter of the 20 dB gap per computed spectrum.
    feed.pushSine (4096, 1000.0, 48000.0, 0.1f, 0.1f);
    analyser.tick (feed.fifo, feed.frames.data(), 48000.0);
    feed.pushSine (64, 1000.0, 48000.0, 0.1f, 0.1f); // a computing tick needs fresh frames
    analyser.tick (feed.fifo, feed.frames.data(), 48000.0);
    EXPECT_NEAR (analyser.spectrum (0)[(size_t) peak], before - 5.0f, 0.01f);

    // Without frames every band falls 3 dB per computed spectrum, down to the floor.
    const float held = analyser.spectrum (1)[(size_t) peak];
    analyser.tick (feed.fifo, feed.frames.data(), 48000.0);
    analyser.tick (feed.fifo, feed.frames.data(), 48000.0);
    EXPECT_NEAR (analyser.spectrum (1)[(size_t) peak], held - 3.0f, 1.0e-4f);
    for (int i = 0; i < 200; ++i)
        analyser.tick (feed.fifo, feed.frames.data(), 48000.0);
    for (const auto v : analyser.spectrum (1))
        ASSERT_EQ (v, SpectrumAnalyser::floorDb);
}
