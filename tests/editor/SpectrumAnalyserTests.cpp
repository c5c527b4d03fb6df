#include "editor/SpectrumAnalyser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace quorvel;

namespace
{
/** The engine's scope frames, watched as by an open window, fed with frames of a sine in both
    channels of the input and, scaled, of the output. */
struct ScopeFeed
{
    std::unique_ptr<ScopeFrames> scope = std::make_unique<ScopeFrames>();
    double phase = 0.0;

    ScopeFeed() { scope->setWatched (true); }

    /** Frames of the same value in every input channel (`in`) and every output channel (`out`). */
    void push (const std::vector<float>& in, const std::vector<float>& out)
    {
        juce::AudioBuffer<float> input (2, (int) in.size()), output (2, (int) out.size());
        for (int ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < in.size(); ++i)
            {
                input.setSample (ch, (int) i, in[i]);
                output.setSample (ch, (int) i, out[i]);
            }
        scope->push (input, output, 2, (int) in.size());
    }

    void pushSine (int count, double frequency, double sampleRate, float inputAmplitude, float outputAmplitude)
    {
        std::vector<float> in ((size_t) count), out ((size_t) count);
        for (int i = 0; i < count; ++i)
        {
            const auto s = static_cast<float> (std::sin (phase));
            phase += 2.0 * juce::MathConstants<double>::pi * frequency / sampleRate;
            in[(size_t) i] = inputAmplitude * s;
            out[(size_t) i] = outputAmplitude * s;
        }
        push (in, out);
    }
};

int loudestBand (const std::array<float, SpectrumAnalyser::numBands>& spectrum)
{
    return (int) (std::max_element (spectrum.begin(), spectrum.end()) - spectrum.begin());
}

} // namespace

TEST (SpectrumAnalyser, BandsTakeThePowerOfTheBinsTheySpan)
{
    EXPECT_DOUBLE_EQ (SpectrumAnalyser::bandFrequency (0), 20.0);
    EXPECT_NEAR (SpectrumAnalyser::bandFrequency (255), 20000.0, 1.0e-6);

    // A Hann window spreads a bin-centred sine over bins of power 1/4, 1, 1/4: a band wide enough
    // to hold them all reads the sine's own power, 1.
    std::vector<double> bins (SpectrumAnalyser::ringSize / 2, 0.0);
    const double rate = 48000.0, hertzPerBin = rate / SpectrumAnalyser::ringSize;
    const int wide = 230; // about 6.8 kHz: some 16 bins wide
    const int centre = static_cast<int> (std::round (SpectrumAnalyser::bandFrequency (wide) / hertzPerBin));
    bins[(size_t) centre - 1] = bins[(size_t) centre + 1] = 0.25;
    bins[(size_t) centre] = 1.0;
    EXPECT_NEAR (SpectrumAnalyser::bandPower (bins.data(), wide, rate), 1.0, 1.0e-12);

    // Noise of power 1 in every bin: a wide band holds the power of all its bins.
    std::fill (bins.begin(), bins.end(), 1.0);
    const double low = 20.0 * std::pow (1000.0, (wide - 0.5) / 255.0) / hertzPerBin;
    const double high = 20.0 * std::pow (1000.0, (wide + 0.5) / 255.0) / hertzPerBin;
    EXPECT_NEAR (SpectrumAnalyser::bandPower (bins.data(), wide, rate), (std::floor (high) - std::ceil (low) + 1.0) / 1.5, 1.0e-12);

    // A band narrower than a bin reads the power between its two nearest bins.
    std::fill (bins.begin(), bins.end(), 0.0);
    bins[2] = 4.0;
    bins[3] = 2.0;
    const int narrow = 10; // 28.3 Hz: bin 2.41 at 48 kHz
    const double where = SpectrumAnalyser::bandFrequency (narrow) / hertzPerBin - 2.0;
    EXPECT_NEAR (SpectrumAnalyser::bandPower (bins.data(), narrow, rate), 4.0 * (1.0 - where) + 2.0 * where, 1.0e-12);
}

TEST (SpectrumAnalyser, NothingUntilTheRingsAreFull)
{
    SpectrumAnalyser analyser;
    ScopeFeed feed;
    feed.pushSine (4000, 1000.0, 48000.0, 1.0f, 1.0f);
    analyser.tick (*feed.scope, 48000.0, 0.0, 10.0);
    analyser.tick (*feed.scope, 48000.0, 33.0, 10.0);
    EXPECT_EQ (feed.scope->getNumReady(), 0); // every tick drains the FIFO
    EXPECT_EQ (analyser.framesAvailable(), 4000);
    for (int s = 0; s < 2; ++s)
        for (const auto v : analyser.spectrum (s))
            ASSERT_EQ (v, SpectrumAnalyser::floorDb);
}

TEST (SpectrumAnalyser, SineShowsItsPowerRisesAtOnceAndFallsOnlyOnceFramesStop)
{
    SpectrumAnalyser analyser;
    ScopeFeed feed;
    double now = 0.0;
    const auto tick = [&]
    {
        analyser.tick (*feed.scope, 48000.0, now, 10.0);
        now += 33.3;
    };

    feed.pushSine (4096, 1000.0, 48000.0, 1.0f, 0.1f);
    tick(); // odd tick: drains only
    feed.pushSine (512, 1000.0, 48000.0, 1.0f, 0.1f);
    tick(); // even tick: computes

    // The band of 1 kHz is the loudest, at the power of two full-scale channels, 2 x 2 (the
    // window normalised to a sum of 4096, magnitudes over 1024): +6 dB, less at most the 0.65 dB
    // a Hann window loses for a sine that falls between two bins (1 kHz is bin 85.33).
    const auto& input = analyser.spectrum (0);
    const int peak = loudestBand (input);
    EXPECT_EQ (peak, 144);
    EXPECT_LE (input[(size_t) peak], 10.0 * std::log10 (4.0) + 1.0e-3);
    EXPECT_GE (input[(size_t) peak], 10.0 * std::log10 (4.0) - 0.65);

    // The output is 20 dB lower.
    const auto& output = analyser.spectrum (1);
    EXPECT_NEAR (output[(size_t) peak], input[(size_t) peak] - 20.0f, 0.01f);
    const float before = input[(size_t) peak];

    // Quieter input: the band closes a quarter of the 20 dB gap per computed spectrum.
    feed.pushSine (4096, 1000.0, 48000.0, 0.1f, 0.1f);
    tick();
    tick();
    EXPECT_NEAR (analyser.spectrum (0)[(size_t) peak], before - 5.0f, 0.01f);

    // No frames: nothing moves for 100 ms, then every band falls 3 dB per second tick, down to
    // the floor.
    const float held = analyser.spectrum (1)[(size_t) peak];
    tick();
    tick();
    EXPECT_EQ (analyser.spectrum (1)[(size_t) peak], held);
    tick();
    tick();
    EXPECT_NEAR (analyser.spectrum (1)[(size_t) peak], held - 3.0f, 1.0e-4f);
    for (int i = 0; i < 200; ++i)
        tick();
    for (const auto v : analyser.spectrum (1))
        ASSERT_EQ (v, SpectrumAnalyser::floorDb);
}

TEST (SpectrumAnalyser, SteadySineIsSteadyWhateverTheHostsBlocks)
{
    // The host calls with blocks of `block` samples; a device buffer of `burst` blocks arrives as
    // that many calls back to back, every `late`-th buffer `lateMs` late. The window ticks every
    // 33.3 ms and finds whatever came meanwhile. Once settled, a steady sine's level moves less
    // than 0.5 dB from tick to tick.
    struct Case
    {
        int block, burst, late;
        double lateMs;
    };
    const Case cases[] = { { 64, 1, 0, 0.0 },   { 512, 1, 0, 0.0 },  { 2048, 1, 0, 0.0 },  { 4096, 1, 0, 0.0 },
                           { 2048, 4, 0, 0.0 }, { 1024, 8, 0, 0.0 }, { 4096, 1, 5, 40.0 }, { 512, 16, 3, 30.0 } };
    for (const double rate : { 44100.0, 48000.0 })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.burst) + " x " + juce::String (c.block) + " samples at " + juce::String (rate)
                          + (c.late > 0 ? ", some late" : ""));
            SpectrumAnalyser analyser;
            ScopeFeed feed;
            const double blockMs = 1000.0 * c.block / rate;
            double nextBufferMs = 0.0;
            int buffers = 0;
            int band = -1;
            float lowest = 1000.0f, highest = -1000.0f;

            for (int t = 0; t < 240; ++t)
            {
                const double now = 33.3 * t;
                for (;;)
                {
                    const bool isLate = c.late > 0 && buffers % c.late == c.late - 1;
                    if (nextBufferMs + (isLate ? c.lateMs : 0.0) > now)
                        break;
                    for (int b = 0; b < c.burst; ++b)
                        feed.pushSine (c.block, 3000.0, rate, 0.5f, 0.5f);
                    nextBufferMs += c.burst * blockMs;
                    ++buffers;
                }
                analyser.tick (*feed.scope, rate, now, blockMs);

                if (t == 120)
                    band = loudestBand (analyser.spectrum (1));
                if (t >= 120)
                {
                    lowest = std::min (lowest, analyser.spectrum (1)[(size_t) band]);
                    highest = std::max (highest, analyser.spectrum (1)[(size_t) band]);
                }
            }

            EXPECT_LT (highest - lowest, 0.5f);
            EXPECT_GT (lowest, -10.0f);
        }
    }
}

TEST (SpectrumAnalyser, NoiseIsSmoothInTheTreble)
{
    // White noise: each high band sums many bins, so neighbouring bands read alike instead of
    // each reading one random bin.
    SpectrumAnalyser analyser;
    ScopeFeed feed;
    juce::Random random (3);
    std::vector<float> noise (8192);
    for (auto& x : noise)
        x = random.nextFloat() - 0.5f;
    feed.push (noise, noise);
    analyser.tick (*feed.scope, 48000.0, 0.0, 10.0);
    feed.push ({ 0.0f }, { 0.0f });
    analyser.tick (*feed.scope, 48000.0, 33.0, 10.0);

    double roughness = 0.0;
    int count = 0;
    const auto& spectrum = analyser.spectrum (1);
    for (int k = 200; k < SpectrumAnalyser::numBands - 1; ++k, ++count)
        roughness += std::abs (spectrum[(size_t) k + 1] - spectrum[(size_t) k]);
    EXPECT_LT (roughness / count, 1.5);
}
