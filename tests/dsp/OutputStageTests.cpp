#include "dsp/MasteringChain.h"
#include "support/DspTestSupport.h"
#include "support/ReferenceTruePeakLimiter.h"
#include "support/TruePeakMeter.h"

#include <gtest/gtest.h>

#include <juce_dsp/juce_dsp.h>

#include <random>

using namespace quorvel;
using namespace quorvel::test;

namespace
{
/** Settings that leave the level alone: trim 0, loudness gain 0 dB, full amount, no dynamics. */
SettingsSnapshot neutralSettings()
{
    SettingsSnapshot s;
    s.dynamics = 0.0f;
    s.target = s.calibration;
    return s;
}

MasteringChain& prepared (MasteringChain& chain, double rate, int channels, const SettingsSnapshot& s, int block = 512)
{
    chain.prepare (rate, block, channels);
    chain.update (s);
    return chain;
}
} // namespace

TEST (OutputStage, LatencyAndLimiterLengthsAt48k)
{
    MasteringChain chain;
    chain.prepare (48000.0, 512, 2);

    juce::dsp::Oversampling<float> reference (2, 2, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true);
    reference.initProcessing (512);
    const float oversamplerLatency = reference.getLatencyInSamples();
    ASSERT_EQ (oversamplerLatency, std::round (oversamplerLatency)) << "integer latency was asked for";

    EXPECT_EQ (chain.getLookaheadSamples(), 576);
    EXPECT_EQ (chain.getTruePeakLimiter().getDelaySamples(), 88);
    EXPECT_EQ (chain.getTruePeakLimiter().getWindowSamples(), 120);
    EXPECT_EQ (chain.latencySamples, 232 + juce::roundToInt (oversamplerLatency));
}

TEST (OutputStage, LatencyFollowsTheRate)
{
    struct Case
    {
        double rate;
        int lookahead, truePeakDelay;
    };
    for (const auto& c : { Case { 44100.0, 4 * 133, 67 + 16 }, Case { 96000.0, 4 * 288, 144 + 16 }, Case { 8000.0, 4 * 24, 12 + 16 } })
    {
        SCOPED_TRACE (c.rate);
        MasteringChain chain;
        chain.prepare (c.rate, 256, 1);
        EXPECT_EQ (chain.getLookaheadSamples(), c.lookahead);
        EXPECT_EQ (chain.getTruePeakLimiter().getDelaySamples(), c.truePeakDelay);
        EXPECT_EQ (chain.getTruePeakLimiter().getWindowSamples(), c.truePeakDelay + 32);
        EXPECT_GT (chain.latencySamples, c.lookahead / 4 + c.truePeakDelay);
    }
}

// The processed path and the delayed input line up: a small smooth pulse with no EQ (amount 0)
// and no limiting comes out exactly latencySamples later, at its own height.
TEST (OutputStage, ProcessedPathIsAlignedWithTheReportedLatency)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        auto s = neutralSettings();
        s.amount = 0.0f;
        s.ceiling = 0.0f;
        MasteringChain chain;
        prepared (chain, rate, 2, s);

        const int clickAt = 4096; // after the 35 ms ramp to amount 0
        auto buffer = makeSignal (2, 8192,
                                  [&] (int, int i)
                                  {
                                      const int k = i - clickAt;
                                      return std::abs (k) < 8 ? 0.25f * 0.5f * (1.0f + (float) std::cos (testPi * k / 8.0)) : 0.0f;
                                  });
        processInChunks (chain, buffer);

        int peakIndex = 0;
        for (int i = 1; i < buffer.getNumSamples(); ++i)
            if (std::abs (buffer.getSample (0, i)) > std::abs (buffer.getSample (0, peakIndex)))
                peakIndex = i;

        EXPECT_EQ (peakIndex, clickAt + chain.latencySamples);
        EXPECT_NEAR (buffer.getSample (0, peakIndex), 0.25f, 0.01f);
    }
}

// Bypassed, the output is the input delayed by exactly latencySamples, whatever the settings.
TEST (OutputStage, BypassIsTheInputDelayedByTheLatency)
{
    struct Case
    {
        double rate;
        int channels;
        int block;
    };
    for (const auto& c : { Case { 44100.0, 2, 512 }, Case { 48000.0, 2, 1024 }, Case { 96000.0, 1, 333 } })
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, " + juce::String (c.channels) + " channels");
        SettingsSnapshot s;
        s.bypass = true;
        s.match = true;
        s.bass = 6.0f;
        s.dynamics = 100.0f;
        s.ceiling = -6.0f;
        s.calibration = -30.0f;
        MasteringChain chain;
        prepared (chain, c.rate, c.channels, s, c.block);

        const auto input = makeNoise (c.channels, static_cast<int> (c.rate * 0.1), 0.9f);
        auto output = input;
        juce::AudioBuffer<float> delayed;
        processInChunks (chain, output, delayed, [&] { return c.block; });

        const int rampEnd = static_cast<int> (std::floor (0.035 * c.rate));
        const int latency = chain.latencySamples;
        for (int ch = 0; ch < c.channels; ++ch)
        {
            for (int i = 0; i < latency; ++i)
                ASSERT_EQ (delayed.getSample (ch, i), 0.0f);
            for (int i = latency; i < output.getNumSamples(); ++i)
            {
                ASSERT_EQ (delayed.getSample (ch, i), input.getSample (ch, i - latency)) << "delayed input at " << i;
                if (i >= rampEnd)
                    ASSERT_EQ (output.getSample (ch, i), input.getSample (ch, i - latency)) << "output at " << i;
            }
        }
        EXPECT_GT (chain.limiterReductionDb, 1.0f) << "the limiters keep running behind the bypass";
    }
}

TEST (OutputStage, TruePeakLimiterBelowItsThresholdIsAPureDelay)
{
    TruePeakLimiter limiter;
    limiter.prepare (48000.0, 2);
    auto buffer = makeNoise (2, 2000, 0.5f);
    const auto input = buffer;
    limiter.process (buffer, buffer.getNumSamples(), 0.0f);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 88; i < buffer.getNumSamples(); ++i)
            ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i - 88));
    EXPECT_EQ (limiter.getGain(), 1.0f);
}

// A sine at a quarter of the rate sampled 45 degrees off its peaks never shows a sample above
// 0.707 of its amplitude, yet its true peak is the full amplitude.
TEST (OutputStage, TruePeakLimiterCatchesPeaksBetweenSamples)
{
    TruePeakLimiter limiter;
    limiter.prepare (48000.0, 1);
    const float amplitude = juce::Decibels::decibelsToGain (-0.5f);
    auto buffer = makeSignal (1, 4800, [&] (int, int i) { return amplitude * (float) std::sin (testPi * (i + 0.5) / 2.0); });
    limiter.process (buffer, buffer.getNumSamples(), -1.0f);

    EXPECT_NEAR (gainToDb (limiter.getGain()), -0.65, 0.05);
    // From the very first sample: the look-ahead has the gain down before the sine leaves the delay.
    TruePeakMeter meter (1, 48000.0);
    EXPECT_LE (gainToDb (meter.add (buffer, 0, buffer.getNumSamples())), -1.0);
}

// The limiter the chain uses equals the one-sample-at-a-time design bit for bit: quiet stretches,
// where no interpolated peak can reach the threshold, are where it does less work, and loud ones
// and the moves between them must come out the same.
TEST (OutputStage, TruePeakLimiterEqualsItsOneSampleAtATimeDesign)
{
    struct Case
    {
        double rate;
        int channels;
        float ceiling;
    };
    for (const auto& c : { Case { 48000.0, 2, -1.0f }, Case { 44100.0, 1, -3.0f }, Case { 96000.0, 2, 0.0f } })
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, " + juce::String (c.channels) + " channel(s), ceiling " + juce::String (c.ceiling));
        // Sections from -30 dB to +6 dB over the threshold, with near-Nyquist content and spikes;
        // then, for two seconds, a tone whose peaks between samples creep through the threshold
        // by less than a part in a million a cycle.
        const double threshold = std::pow (10.0, (c.ceiling - 0.15) / 20.0);
        const int half = static_cast<int> (c.rate) / 2, creep = 4 * half;
        const auto input = makeSignal (c.channels, half + creep,
                                       [&] (int ch, int i)
                                       {
                                           if (i >= half)
                                               return static_cast<float> (threshold * (0.998 + 0.004 * (i - half) / creep)
                                                                          * std::sin (2.0 * testPi * 0.0625 * i + 0.3 + 1.1 * ch));
                                           const double level = std::pow (10.0, (-30.0 + 6.0 * ((i / 4000) % 7)) / 20.0);
                                           const double tone = std::sin (2.0 * testPi * 0.23 * i + ch) + 0.5 * std::sin (2.0 * testPi * 0.47 * i);
                                           return static_cast<float> (level * (i % 997 == 0 ? 1.8 : tone * 0.7));
                                       });

        TruePeakLimiter limiter;
        limiter.prepare (c.rate, c.channels);
        test::ReferenceTruePeakLimiter reference (c.rate, c.channels);
        auto a = input, b = input;
        std::mt19937 rng (4);
        std::uniform_int_distribution<int> sizes (1, 700);
        for (int start = 0; start < input.getNumSamples();)
        {
            const int n = std::min (sizes (rng), input.getNumSamples() - start);
            juce::AudioBuffer<float> view (a.getArrayOfWritePointers(), c.channels, start, n);
            limiter.process (view, n, c.ceiling);
            float* io[2] = { b.getWritePointer (0, start), b.getWritePointer (c.channels - 1, start) };
            reference.process (io, n, c.ceiling);
            start += n;
        }

        EXPECT_TRUE (identical (a, b));
        EXPECT_EQ (limiter.getGain(), reference.getGain());
    }
}

// The output's true peak, measured by libebur128, stays under the ceiling on hard material driven
// 24 dB into the limiters.
TEST (OutputStage, CeilingHoldsOnHardSignals)
{
    struct Signal
    {
        const char* name;
        std::function<float (int ch, int i, double rate)> gen;
    };

    const Signal signals[] = {
        { "full-scale square 997 Hz", [] (int, int i, double rate) { return std::fmod (i * 997.0 / rate, 1.0) < 0.5 ? 1.0f : -1.0f; } },
        { "full-scale square fs/8", [] (int ch, int i, double) { return ((i + ch) / 4) % 2 == 0 ? 1.0f : -1.0f; } },
        { "sine fs/4 between its peaks", [] (int, int i, double) { return (float) std::sin (testPi * (i + 0.5) / 2.0); } },
        { "sine 0.45 fs", [] (int ch, int i, double) { return (float) std::sin (2.0 * testPi * 0.45 * i + ch); } },
        { "clipped noise bursts",
          [] (int ch, int i, double rate)
          {
              static thread_local std::mt19937 rng (3);
              std::uniform_real_distribution<float> dist (-4.0f, 4.0f);
              const bool on = std::fmod (i / rate, 0.06) < 0.03;
              return on ? juce::jlimit (-1.0f, 1.0f, dist (rng)) * (ch == 0 ? 1.0f : 0.8f) : 0.0f;
          } },
        { "single-sample impulses",
          [] (int ch, int i, double rate)
          {
              const int period = static_cast<int> (rate * 0.021);
              return i % period == ch ? ((i / period) % 2 == 0 ? 1.0f : -1.0f) : 0.0f;
          } },
        { "DC steps",
          [] (int, int i, double rate)
          {
              const int step = static_cast<int> (std::fmod (i / rate, 0.2) / 0.05);
              return step == 0 ? 1.0f : step == 2 ? -1.0f : 0.0f;
          } },
    };

    const int chunk = 512;
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        // The ceiling, and a saved master's margin under it.
        for (const auto [ceiling, margin] : { std::pair { -6.0f, 0.0f }, { -1.0f, 0.0f }, { 0.0f, 0.0f }, { -1.0f, 0.4f }, { 0.0f, 2.5f } })
        {
            for (const auto& signal : signals)
            {
                SCOPED_TRACE (juce::String (signal.name) + ", " + juce::String (rate) + " Hz, ceiling " + juce::String (ceiling) + ", margin "
                              + juce::String (margin));
                SettingsSnapshot s;
                s.ceiling = ceiling;
                s.ceilingMargin = margin;
                s.target = -6.0f;
                s.calibration = -30.0f;
                MasteringChain chain;
                prepared (chain, rate, 2, s, chunk);

                auto buffer = makeSignal (2, static_cast<int> (rate * 0.25), [&] (int ch, int i) { return signal.gen (ch, i, rate); });
                processInChunks (chain, buffer, chunk);

                // Every chunk counts, the onset (where an attack would overshoot) included.
                TruePeakMeter meter (2, rate);
                ASSERT_TRUE (meter.isValid());
                double peak = 0.0;
                for (int start = 0; start < buffer.getNumSamples(); start += chunk)
                    peak = std::max (peak, meter.add (buffer, start, std::min (chunk, buffer.getNumSamples() - start)));

                EXPECT_LE (gainToDb (peak), ceiling - margin + 0.1);
                EXPECT_GT (gainToDb (peak), ceiling - margin - 3.0) << "the signal should reach the limiters";
            }
        }
    }
}
