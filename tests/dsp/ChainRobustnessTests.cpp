#include "dsp/MasteringChain.h"
#include "support/AllocationCounter.h"
#include "support/DspTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quorvel;
using namespace quorvel::test;

namespace
{
/** Every stage busy: equaliser, de-esser, compressor, width, partial amount, loudness gain and
    gain match into a low ceiling. */
SettingsSnapshot busySettings()
{
    SettingsSnapshot s;
    s.input = 3.0f;
    s.bass = 4.0f;
    s.mids = -2.0f;
    s.treble = 3.0f;
    s.presence = 2.0f;
    s.deess = 60.0f;
    s.dynamics = 80.0f;
    s.width = 130.0f;
    s.amount = 85.0f;
    s.ceiling = -2.0f;
    s.calibration = -26.0f;
    s.match = true;
    s.style = 0;
    return s;
}

} // namespace

// Poison inside the chain's input never reaches its output. A sample that is not finite enters as
// silence: the output is, sample for sample, that of the same input with 0 there, in both
// processing halves. Huge samples (up to the largest float, which the chain's gains push past
// overflow) leave every output sample finite.
TEST (ChainRobustness, NonFiniteAndHugeSamplesNeverGiveNonFiniteOutput)
{
    const float poisons[] = { std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              1.0e30f,
                              -1.0e30f,
                              std::numeric_limits<float>::max(),
                              -1.0e38f };

    const auto processBothHalves =
        [] (const SettingsSnapshot& s, int channels, juce::AudioBuffer<float>& whole, juce::AudioBuffer<float>& tone, MasteringChain& chain)
    {
        chain.prepare (48000.0, 512, channels);
        chain.update (s);
        processInChunks (chain, whole);

        MasteringChain analysis;
        analysis.prepare (48000.0, 1024, channels);
        analysis.update (s);
        analysis.processToneAndDynamics (tone, tone.getNumSamples());
    };

    for (int channels : { 1, 2 })
    {
        for (float poison : poisons)
        {
            for (bool bypass : { false, true })
            {
                SCOPED_TRACE (juce::String (poison) + ", " + juce::String (channels) + " channels" + (bypass ? ", bypass" : ""));
                auto s = busySettings();
                s.bypass = bypass;

                const auto clean = makeNoise (channels, 12000, 0.5f);
                auto buffer = clean, silenced = clean;
                for (int at : { 100, 3000, 3001, 7000 })
                {
                    buffer.setSample (channels - 1, at, poison);
                    silenced.setSample (channels - 1, at, 0.0f);
                }
                auto tone = buffer, silencedTone = silenced;

                MasteringChain chain, reference;
                processBothHalves (s, channels, buffer, tone, chain);
                EXPECT_TRUE (allFinite (buffer));
                EXPECT_TRUE (allFinite (tone));
                for (float meter : { chain.compressorReductionDb, chain.deesserReductionDb, chain.limiterReductionDb })
                    EXPECT_FALSE (std::isnan (meter));

                if (! std::isfinite (poison))
                {
                    processBothHalves (s, channels, silenced, silencedTone, reference);
                    EXPECT_TRUE (identical (buffer, silenced));
                    EXPECT_TRUE (identical (tone, silencedTone));
                }
            }
        }
    }
}

// After reset the chain behaves exactly like a freshly prepared one (same settings, filters at
// their targets), whatever it went through before.
TEST (ChainRobustness, ResetBehavesLikeAFreshChain)
{
    auto s = busySettings();
    // Ramp targets equal to where prepare leaves the ramps, so only signal history can differ.
    s.input = 0.0f;
    s.amount = 100.0f;
    s.width = 100.0f;
    s.target = s.calibration;
    s.match = false;

    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE (channels);
        MasteringChain used, fresh;
        used.prepare (44100.0, 512, channels);
        used.update (s);
        auto junk = makeNoise (channels, 30000, 4.0f, 99);
        processInChunks (used, junk);
        used.update (s);
        used.reset();

        fresh.prepare (44100.0, 512, channels);
        fresh.update (s);
        fresh.reset();

        EXPECT_EQ (used.compressorReductionDb, 0.0f);
        EXPECT_EQ (used.limiterReductionDb, 0.0f);
        EXPECT_EQ (used.deesserReductionDb, 0.0f);

        auto a = makeNoise (channels, 20000, 0.7f, 5);
        auto b = a;
        juce::AudioBuffer<float> da, db;
        processInChunks (used, a, da, [] { return 512; });
        processInChunks (fresh, b, db, [] { return 512; });
        EXPECT_TRUE (identical (a, b));
        EXPECT_TRUE (identical (da, db));
        EXPECT_EQ (used.limiterReductionDb, fresh.limiterReductionDb);
    }
}

// The chain's result does not depend on how the host cuts the signal into blocks.
TEST (ChainRobustness, ChunkSizesDoNotChangeTheOutput)
{
    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE (channels);
        const auto input = makeNoise (channels, 40000, 0.8f, 21);
        auto s = busySettings();

        MasteringChain whole, pieces;
        whole.prepare (48000.0, 1024, channels);
        pieces.prepare (48000.0, 1024, channels);
        whole.update (s);
        pieces.update (s);

        auto a = input, b = input;
        juce::AudioBuffer<float> da, db;
        processInChunks (whole, a, da, [] { return 1024; });
        juce::Random random (7);
        processInChunks (pieces, b, db, [&] { return 1 + random.nextInt (1024); });
        EXPECT_TRUE (identical (a, b));
        EXPECT_TRUE (identical (da, db));

        // The tone-and-dynamics half takes any length in one call, beyond the prepared block size.
        MasteringChain one, many;
        one.prepare (48000.0, 256, channels);
        many.prepare (48000.0, 256, channels);
        one.update (s);
        many.update (s);
        auto c = input, d = input;
        one.processToneAndDynamics (c, c.getNumSamples());
        for (int start = 0; start < d.getNumSamples();)
        {
            const int n = std::min (1 + random.nextInt (700), d.getNumSamples() - start);
            juce::AudioBuffer<float> view (d.getArrayOfWritePointers(), channels, start, n);
            many.processToneAndDynamics (view, n);
            start += n;
        }
        EXPECT_TRUE (identical (c, d));
    }
}

TEST (ChainRobustness, BlockCallsAllocateNothing)
{
    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE (channels);
        MasteringChain chain;
        chain.prepare (48000.0, 1024, channels);
        auto s = busySettings();
        chain.update (s);

        auto buffer = makeNoise (channels, 1024, 0.9f);
        juce::AudioBuffer<float> delayed (channels, 1024);
        auto longer = makeNoise (channels, 5000, 0.9f);

        ScopedAllocationCounter counter;
        for (int round = 0; round < 4; ++round)
        {
            s.bass = (float) round;
            s.bypass = round == 2;
            s.style = round % 3;
            chain.update (s);
            chain.process (buffer, delayed, 1024);
            chain.process (buffer, delayed, 77);
            chain.processToneAndDynamics (longer, longer.getNumSamples());
            chain.reset();
        }
        EXPECT_EQ (counter.allocations(), 0u);
        EXPECT_EQ (counter.deallocations(), 0u);
    }
}

// The loudness gain is the target minus the calibration, limited to -18 ... +24 dB.
TEST (LoudnessGain, FollowsTargetMinusCalibrationWithinItsLimits)
{
    struct Case
    {
        float target, calibration;
        double gainDb;
    };
    for (const auto& c : { Case { -14.0f, -20.0f, 6.0 }, Case { -10.0f, -40.0f, 24.0 }, Case { -20.0f, 10.0f, -18.0 }, Case { -14.0f, -14.0f, 0.0 } })
    {
        SCOPED_TRACE (juce::String (c.target) + " LUFS target, calibration " + juce::String (c.calibration));
        SettingsSnapshot s;
        s.amount = 0.0f; // the trimmed input, untouched by tone and dynamics
        s.ceiling = 0.0f;
        s.target = c.target;
        s.calibration = c.calibration;
        MasteringChain chain;
        chain.prepare (48000.0, 512, 2);
        chain.update (s);

        auto buffer = makeQuadratureSine (2, 24000, 1000.0, 48000.0, 0.005);
        const auto input = buffer;
        processInChunks (chain, buffer);

        const int latency = chain.latencySamples;
        const double out = toneAmplitude (buffer, 0, 12000, 12000, 1000.0, 48000.0);
        const double in = toneAmplitude (input, 0, 12000 - latency, 12000, 1000.0, 48000.0);
        EXPECT_NEAR (gainToDb (out / in), c.gainDb, 0.02);
    }
}

// With gain match on, a steady signal leaves at about the power of the input once the one-second
// averages have settled, however far the loudness gain and the compressor moved it.
TEST (GainMatch, BringsTheMasterBackToTheInputLevel)
{
    const double rate = 16000.0; // the one-second averages need several seconds of signal
    for (bool match : { false, true })
    {
        SCOPED_TRACE (match ? "match on" : "match off");
        SettingsSnapshot s;
        s.match = match;
        s.target = -8.0f;
        s.calibration = -18.0f; // +10 dB
        s.ceiling = 0.0f;
        s.dynamics = 50.0f;
        MasteringChain chain;
        chain.prepare (rate, 1024, 2);
        chain.update (s);

        auto buffer = makeQuadratureSine (2, (int) rate * 8, 440.0, rate, 0.05);
        const auto input = buffer;
        processInChunks (chain, buffer, 1024);

        const int n = (int) rate;
        const double out = toneAmplitude (buffer, 0, buffer.getNumSamples() - n, n, 440.0, rate);
        const double in = toneAmplitude (input, 0, buffer.getNumSamples() - n, n, 440.0, rate);
        if (match)
            EXPECT_NEAR (gainToDb (out / in), 0.0, 0.25);
        else
            EXPECT_GT (gainToDb (out / in), 5.0);
    }
}
