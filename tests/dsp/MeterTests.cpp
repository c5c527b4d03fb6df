#include "shell/ParameterIds.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quorvel;
using quorvel::test::makeNoise;
using quorvel::test::makeSine;
using quorvel::test::ProcessorHarness;

namespace
{
// Meters are checked on a bypassed processor, whose output is the input delayed.
ProcessorHarness bypassedHarness (int channels = 2)
{
    ProcessorHarness h (channels);
    h.set (ParamIds::bypass, 1.0f);
    return h;
}
} // namespace

TEST (Meters, LoudnessOfKnownSignals)
{
    struct Case
    {
        float peakDb;
        float expectedLufs;
    };
    for (const auto& c : { Case { -23.0f, -23.0f }, Case { -33.0f, -33.0f } })
    {
        SCOPED_TRACE (c.peakDb);
        auto h = bypassedHarness();
        auto sine = makeSine (2, 48000 * 5, 48000.0, 1000.0, c.peakDb);
        h.process (sine, 512);

        EXPECT_NEAR (h->getReadings().inputMomentaryLufs, c.expectedLufs, 0.1f);
        EXPECT_NEAR (h->getReadings().outputMomentaryLufs, c.expectedLufs, 0.1f);
        EXPECT_NEAR (h->getReadings().outputIntegratedLufs, c.expectedLufs, 0.1f);
        EXPECT_NEAR (h->getReadings().inputPeakDb[0], c.peakDb, 0.01f);
        EXPECT_NEAR (h->getReadings().inputPeakDb[1], c.peakDb, 0.01f);
    }
}

TEST (Meters, SilencePublishesNoValue)
{
    auto h = bypassedHarness();
    juce::AudioBuffer<float> silence (2, 48000);
    silence.clear();
    h.process (silence, 512);

    EXPECT_EQ (h->getReadings().inputMomentaryLufs, -100.0f);
    EXPECT_EQ (h->getReadings().outputMomentaryLufs, -100.0f);
    EXPECT_EQ (h->getReadings().outputIntegratedLufs, -100.0f);
    EXPECT_NEAR (h->getReadings().inputPeakDb[0], -180.0f, 0.001f);
    EXPECT_NEAR (h->getReadings().maxTruePeakDb, -180.0f, 0.001f);
}

TEST (Meters, TruePeakSeesBetweenTheSamples)
{
    // A full-scale sine at a quarter of the rate, sampled 45 degrees off its crests: every sample
    // sits at -3 dBFS while the waveform itself reaches 0 dBTP.
    auto h = bypassedHarness();
    auto sine = makeSine (2, 48000, 48000.0, 12000.0, 0.0f, juce::MathConstants<double>::pi / 4.0);
    h.process (sine, 512);

    EXPECT_NEAR (h->getReadings().outputPeakDb[0], -3.01f, 0.05f);
    EXPECT_NEAR (h->getReadings().maxTruePeakDb, 0.0f, 0.3f);
    EXPECT_GT (h->getReadings().maxTruePeakDb, h->getReadings().outputPeakDb[0] + 2.5f);
}

TEST (Meters, PublishedOnEveryEighthBlockAt48k)
{
    auto h = bypassedHarness();
    auto sine = makeSine (2, 512, 48000.0, 1000.0, -6.0f);
    juce::MidiBuffer midi;

    for (int block = 1; block <= 16; ++block)
    {
        juce::AudioBuffer<float> b (sine);
        h->processBlock (b, midi);
        const bool published = h->getReadings().inputPeakDb[0] > -100.0f;
        EXPECT_EQ (published, block >= 8) << block;

        if (block == 8 || block == 16)
        {
            // Peaks restart at each publication: make the next stretch quieter and see it.
            sine.applyGain (0.5f);
        }
    }
    EXPECT_NEAR (h->getReadings().inputPeakDb[0], -12.02f, 0.05f);
}

TEST (Meters, EveryResetLandsInTheNextBlockEvenWhileAMasterIsBuilt)
{
    auto h = bypassedHarness();
    juce::MidiBuffer midi;

    // Start an analysis and play its whole capture: the analysis thread then builds a master
    // while the restarts below are served.
    ASSERT_TRUE (h->requestAnalysis());
    auto loud = makeSine (2, h->getCaptureLength() + 512, 48000.0, 1000.0, -10.0f);
    h.process (loud, 512);
    ASSERT_NEAR (h->getReadings().outputIntegratedLufs, -10.0f, 0.2f);
    ASSERT_NE (h->getAnalysisState(), (int) AnalysisState::listening);

    juce::AudioBuffer<float> block (2, 512);
    for (int round = 0; round < 6; ++round)
    {
        SCOPED_TRACE (round);
        h->requestMeterReset();
        block.clear();
        {
            test::ScopedAllocationCounter counter;
            h->processBlock (block, midi);
            EXPECT_EQ (counter.allocations(), 0u);
        }

        EXPECT_FALSE (h->isMeterResetPending());
        EXPECT_EQ (h->getReadings().inputMomentaryLufs, -100.0f);
        EXPECT_EQ (h->getReadings().outputMomentaryLufs, -100.0f);
        EXPECT_EQ (h->getReadings().outputIntegratedLufs, -100.0f);
        EXPECT_EQ (h->getReadings().maxTruePeakDb, -100.0f);
    }

    // Integrated loudness and true peak start from scratch: only the quiet part counts now.
    auto quiet = makeSine (2, 48000 * 3, 48000.0, 1000.0, -30.0f);
    h.process (quiet, 512);
    EXPECT_NEAR (h->getReadings().outputIntegratedLufs, -30.0f, 0.2f);
    EXPECT_NEAR (h->getReadings().maxTruePeakDb, -30.0f, 0.2f);
}

TEST (Meters, MonoRepeatsTheFirstChannel)
{
    auto h = bypassedHarness (1);
    auto noise = makeNoise (1, 48000, 0.5f, 8);
    h.process (noise, 256);
    EXPECT_EQ (h->getReadings().inputPeakDb[0], h->getReadings().inputPeakDb[1]);
    EXPECT_EQ (h->getReadings().outputPeakDb[0], h->getReadings().outputPeakDb[1]);
    EXPECT_GT (h->getReadings().inputPeakDb[0], -10.0f);
}

TEST (Scope, FramesFlowOnlyWhileAWindowIsOpen)
{
    ProcessorHarness h (2, 48000.0, 512);
    auto noise = makeNoise (2, 512, 0.5f, 2);
    juce::MidiBuffer midi;
    auto& scope = h->getScope();

    const auto processOne = [&]
    {
        juce::AudioBuffer<float> b (noise);
        h->processBlock (b, midi);
    };

    processOne();
    EXPECT_EQ (scope.getNumReady(), 0);

    scope.setWatched (true);
    processOne();
    ASSERT_EQ (scope.getNumReady(), 512);

    // Frames are (input first, input last, output first, output last), oldest first.
    std::vector<ScopeFrames::Frame> frames;
    EXPECT_EQ (scope.drain ([&] (const ScopeFrames::Frame* f, int n) { frames.insert (frames.end(), f, f + n); }), 512);
    ASSERT_EQ (frames.size(), 512u);
    EXPECT_EQ (frames[0][0], noise.getSample (0, 0));
    EXPECT_EQ (frames[0][1], noise.getSample (1, 0));
    EXPECT_EQ (frames[511][1], noise.getSample (1, 511));
    EXPECT_EQ (scope.getNumReady(), 0);

    scope.setWatched (false);
    processOne();
    EXPECT_EQ (scope.getNumReady(), 0);
}

TEST (Scope, FullFifoDropsFramesWithoutBlocking)
{
    ProcessorHarness h (1, 48000.0, 1024);
    auto& scope = h->getScope();
    scope.setWatched (true);
    auto noise = makeNoise (1, 48000, 0.5f, 2);
    h.process (noise, 1024);

    EXPECT_EQ (scope.getNumReady(), ScopeFrames::capacity - 1);

    // In mono both input slots carry the one channel.
    bool checked = false;
    scope.drain (
        [&] (const ScopeFrames::Frame* f, int)
        {
            if (checked)
                return;
            EXPECT_EQ (f[0][0], f[0][1]);
            EXPECT_EQ (f[0][2], f[0][3]);
            checked = true;
        });
    EXPECT_TRUE (checked);
}
