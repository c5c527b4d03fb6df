#include "analysis/MasterProposalBuilder.h"
#include "support/AnalysisFixtures.h"

#include <gtest/gtest.h>

using namespace quorvel;
using Outcome = MasterProposalBuilder::Outcome;

namespace
{
MasterProposalBuilder::Result analyse (const juce::AudioBuffer<float>& capture, double sampleRate = 48000.0, const SettingsSnapshot& request = {})
{
    return MasterProposalBuilder::build (capture, capture.getNumSamples(), sampleRate, capture.getNumChannels(), request, [] { return false; });
}
} // namespace

TEST (Proposal, TooLittleMusicIsRefused)
{
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> capture;
    };

    juce::AudioBuffer<float> silence (2, 960000);
    silence.clear();

    auto shortBurst = test::bandSplitSection (0.36, 0.47, 0.17);
    shortBurst.clear (96000, 960000 - 96000); // 2 s of music, 18 s of silence

    // Loud enough per block to count as audible, but so low in frequency that the loudness
    // weighting puts it below -60 LUFS.
    auto rumble = test::toneSection (20.0, -52.0f, 48000.0, 1);

    for (auto& c : { Case { "silence", silence }, Case { "2 s of music", shortBurst }, Case { "below -60 LUFS", rumble } })
    {
        SCOPED_TRACE (c.name);
        const auto result = analyse (c.capture);
        EXPECT_EQ (result.outcome, Outcome::notEnoughMusic);
    }

    const auto rumbleResult = analyse (rumble);
    EXPECT_GE (rumbleResult.measurements.audibleSamples, 3 * 48000);
    EXPECT_LT (rumbleResult.measurements.inputLoudness, -60.0f);
}

TEST (Proposal, ToneAndDeesserFollowTheEnergySplit)
{
    struct Case
    {
        const char* name;
        double low, mid, high;
        float bass, mids, treble, deess;
    };

    const Case cases[] = {
        { "target split 36/47/17", 0.36, 0.47, 0.17, 0.0f, 0.0f, 0.0f, 0.0f },
        { "split 50/40/10", 0.50, 0.40, 0.10, -0.713f, 0.210f, 1.037f, 0.0f },
        { "bright 20/30/50", 0.20, 0.30, 0.50, 1.276f, 0.585f, -2.113f, 40.0f },
        { "pure mid tone", 0.0, 1.0, 0.0, 2.5f, -0.984f, 2.5f, 0.0f },
    };

    for (const auto& c : cases)
    {
        for (const double rate : { 44100.0, 48000.0, 96000.0 })
        {
            SCOPED_TRACE (juce::String (c.name) + " at " + juce::String (rate));
            const auto result = analyse (test::bandSplitSection (c.low, c.mid, c.high, rate), rate);
            ASSERT_EQ (result.outcome, Outcome::proposal);

            const auto& m = result.measurements;
            const double total = m.lowEnergy + m.midEnergy + m.highEnergy;
            EXPECT_NEAR (m.lowEnergy / total, c.low, 0.002);
            EXPECT_NEAR (m.highEnergy / total, c.high, 0.002);

            EXPECT_NEAR (result.proposal.bass, c.bass, 0.02f);
            EXPECT_NEAR (result.proposal.mids, c.mids, 0.02f);
            EXPECT_NEAR (result.proposal.treble, c.treble, 0.02f);
            EXPECT_NEAR (result.proposal.deess, c.deess, 0.05f);
        }
    }
}

TEST (Proposal, DynamicsFollowTheCrestFactor)
{
    // A steady sine has a crest of 3 dB: the least processing.
    const auto steady = analyse (test::toneSection (1000.0, -12.0f));
    ASSERT_EQ (steady.outcome, Outcome::proposal);
    EXPECT_FLOAT_EQ (steady.proposal.dynamics, 10.0f);

    // Sparse full-scale clicks over a quiet bed: a very large crest, the most processing.
    auto spiky = test::toneSection (1000.0, -30.0f);
    for (int i = 1000; i < spiky.getNumSamples(); i += 48000)
        for (int ch = 0; ch < 2; ++ch)
            spiky.setSample (ch, i, 0.95f);
    const auto peaky = analyse (spiky);
    ASSERT_EQ (peaky.outcome, Outcome::proposal);
    EXPECT_FLOAT_EQ (peaky.proposal.dynamics, 55.0f);

    // In between, the proposal is (crest - 6) x 5 from the measured peak and rms.
    MasterProposalBuilder::Measurements m;
    m.midEnergy = 1.0;
    m.peak = 1.0;
    const int length = 1000;
    const double rmsFor12dBCrest = std::pow (10.0, -12.0 / 20.0);
    m.sumOfSquares = rmsFor12dBCrest * rmsFor12dBCrest * length * 2;
    EXPECT_NEAR (MasterProposalBuilder::propose (m, length, 2, {}).dynamics, 30.0f, 0.01f);
}

TEST (Proposal, FixedFieldsAndTheUsersSettingsAreKept)
{
    SettingsSnapshot request;
    request.input = 3.0f;
    request.width = 120.0f;
    request.target = -10.0f;
    request.ceiling = -0.5f;
    request.style = 2;
    request.calibration = -21.0f;
    request.presence = 4.0f;
    request.highpass = 70.0f;
    request.amount = 40.0f;
    request.match = true;
    request.bypass = true;

    const auto result = analyse (test::bandSplitSection (0.4, 0.4, 0.2), 48000.0, request);
    ASSERT_EQ (result.outcome, Outcome::proposal);
    const auto& p = result.proposal;

    EXPECT_EQ (p.presence, 0.0f);
    EXPECT_EQ (p.highpass, 25.0f);
    EXPECT_EQ (p.amount, 100.0f);
    EXPECT_FALSE (p.match);
    EXPECT_FALSE (p.bypass);
    EXPECT_EQ (p.input, 3.0f);
    EXPECT_EQ (p.width, 120.0f);
    EXPECT_EQ (p.target, -10.0f);
    EXPECT_EQ (p.ceiling, -0.5f);
    EXPECT_EQ (p.style, 2);
    EXPECT_EQ (p.calibration, -21.0f);

    EXPECT_TRUE (std::isfinite (result.measuredLoudness));
    EXPECT_GT (result.measuredLoudness, -40.0f);
}

TEST (Proposal, StopCheckEndsTheBuildAtEveryStage)
{
    const auto capture = test::bandSplitSection (0.36, 0.47, 0.17);

    // 938 level blocks, 70 spectrum frames, 938 render blocks at 48 kHz: stop inside each pass.
    for (const int stopAfter : { 0, 500, 938 + 35, 938 + 70 + 400 })
    {
        SCOPED_TRACE (stopAfter);
        int checks = 0;
        const auto result = MasterProposalBuilder::build (capture, capture.getNumSamples(), 48000.0, 2, {}, [&] { return checks++ >= stopAfter; });
        EXPECT_EQ (result.outcome, Outcome::stopped);
        EXPECT_EQ (checks, stopAfter + 1);
    }
}
