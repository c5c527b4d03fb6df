// The limiter's own oversampler against the framework's, which it must equal.

#include "dsp/HalfBandOversampler.h"
#include "dsp/LookaheadLimiter.h"
#include "support/AllocationCounter.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>

using namespace quorvel;

namespace
{
constexpr double pi = 3.14159265358979323846;

std::unique_ptr<juce::dsp::Oversampling<float>> frameworkOversampler (int channels, int maxBlock)
{
    auto oversampler = std::make_unique<juce::dsp::Oversampling<float>> (static_cast<size_t> (channels), 2,
                                                                         juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true);
    oversampler->initProcessing (static_cast<size_t> (maxBlock));
    return oversampler;
}

struct TestSignal
{
    const char* name;
    std::function<float (int ch, int i)> gen;
};

const TestSignal testSignals[] = {
    { "noise",
      [] (int ch, int i)
      {
          std::mt19937 rng ((unsigned) (i * 2 + ch));
          return std::uniform_real_distribution<float> (-1.0f, 1.0f) (rng);
      } },
    { "full-scale sine at 0.49 of the rate", [] (int ch, int i) { return (float) std::sin (2.0 * pi * 0.49 * i + ch); } },
    { "full-scale sine at 0.45 of the rate", [] (int, int i) { return (float) std::sin (2.0 * pi * 0.45 * i); } },
    { "impulses", [] (int ch, int i) { return i % 257 == ch ? ((i / 257) % 2 == 0 ? 1.0f : -1.0f) : 0.0f; } },
    { "DC steps", [] (int ch, int i) { return ((i + 13 * ch) / 700) % 3 == 0 ? 1.0f : ((i / 700) % 3 == 1 ? -1.0f : 0.0f); } },
    { "cleaned non-finite input", [] (int, int i) { return i % 5 == 0 ? 0.0f : 0.7f * (float) std::sin (0.1 * i); } },
};
} // namespace

TEST (HalfBandOversampler, EqualsTheFrameworksOversamplerBitForBit)
{
    // Up, the chain's look-ahead limiter working on the oversampled signal in place (its look-ahead
    // and release as the chain sets them at each rate), and down again, in random chunk sizes: the
    // oversampled signals and the results are the framework's, and so is the latency.
    struct Case
    {
        double rate;
        int channels;
    };
    const Case cases[] = { { 44100.0, 2 }, { 48000.0, 1 }, { 48000.0, 2 }, { 96000.0, 2 }, { 192000.0, 1 } };
    for (const auto& c : cases)
    {
        const int channels = c.channels;
        for (const auto& signal : testSignals)
        {
            SCOPED_TRACE (juce::String (signal.name) + ", " + juce::String (c.rate) + " Hz, " + juce::String (channels) + " channel(s)");
            constexpr int maxBlock = 1024;
            HalfBandOversampler ours;
            ours.prepare (channels, maxBlock);
            auto theirs = frameworkOversampler (channels, maxBlock);
            EXPECT_EQ (ours.getLatencySamples(), juce::roundToInt (theirs->getLatencyInSamples()));

            const int lookahead = 4 * static_cast<int> (std::ceil (0.003 * c.rate));
            LookaheadLimiter ourLimiter, theirLimiter;
            ourLimiter.prepare (lookahead, channels);
            theirLimiter.prepare (lookahead, channels);
            const float threshold = juce::Decibels::decibelsToGain (-1.45f);
            const auto release = static_cast<float> (std::exp (-1.0 / (4.0 * c.rate * 0.09)));

            const auto input = test::makeSignal (channels, 20000, signal.gen);
            auto a = input, b = input;
            std::mt19937 rng (7);
            std::uniform_int_distribution<int> sizes (1, maxBlock);
            float worstUp = 0.0f;

            for (int start = 0; start < input.getNumSamples();)
            {
                const int n = std::min (sizes (rng), input.getNumSamples() - start);
                float* pa[2] = { a.getWritePointer (0, start), a.getWritePointer (channels - 1, start) };
                float* pb[2] = { b.getWritePointer (0, start), b.getWritePointer (channels - 1, start) };

                auto up = ours.processSamplesUp (pa, n);
                juce::dsp::AudioBlock<float> blockB (pb, (size_t) channels, (size_t) n);
                auto upB = theirs->processSamplesUp (blockB);
                ASSERT_EQ (up.getNumSamples(), upB.getNumSamples());
                for (int ch = 0; ch < channels; ++ch)
                    for (size_t k = 0; k < up.getNumSamples(); ++k)
                        worstUp = std::max (worstUp, std::abs (up.getSample (ch, (int) k) - upB.getSample (ch, (int) k)));

                ourLimiter.process (up, threshold, release);
                theirLimiter.process (upB, threshold, release);
                ours.processSamplesDown (pa, n);
                theirs->processSamplesDown (blockB);
                start += n;
            }

            EXPECT_EQ (worstUp, 0.0f);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < input.getNumSamples(); ++i)
                    ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << ch << " @ " << i;
        }
    }
}

TEST (HalfBandOversampler, ResetForgetsEverythingAndBlockCallsAllocateNothing)
{
    const auto input = test::makeSignal (2, 4096, testSignals[0].gen);
    HalfBandOversampler used, fresh;
    used.prepare (2, 512);
    fresh.prepare (2, 512);

    auto junk = input;
    float* pj[2] = { junk.getWritePointer (0), junk.getWritePointer (1) };
    for (int start = 0; start + 512 <= 4096; start += 512)
    {
        float* p[2] = { pj[0] + start, pj[1] + start };
        used.processSamplesUp (p, 512);
        used.processSamplesDown (p, 512);
    }

    auto a = input, b = input;
    test::ScopedAllocationCounter counter;
    used.reset();
    for (int start = 0; start + 512 <= 4096; start += 512)
    {
        float* pa[2] = { a.getWritePointer (0, start), a.getWritePointer (1, start) };
        float* pb[2] = { b.getWritePointer (0, start), b.getWritePointer (1, start) };
        used.processSamplesUp (pa, 512);
        used.processSamplesDown (pa, 512);
        fresh.processSamplesUp (pb, 512);
        fresh.processSamplesDown (pb, 512);
    }
    EXPECT_EQ (counter.allocations(), 0u);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4096; ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i));
}
