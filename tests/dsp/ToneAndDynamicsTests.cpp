#include "dsp/MasteringChain.h"
#include "support/DspTestSupport.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace
{
constexpr double rate = 48000.0;

/** Flat equaliser, no de-esser, full amount: only what a test switches on acts. */
SettingsSnapshot plainSettings()
{
    SettingsSnapshot s;
    s.dynamics = 0.0f;
    s.deess = 0.0f;
    return s;
}

/** A chain prepared and updated with `s`, its filters already at their targets. */
struct ChainUnderTest
{
    ChainUnderTest (const SettingsSnapshot& s, int channels = 2, double sampleRate = rate)
    {
        chain.prepare (sampleRate, 1024, channels);
        chain.update (s);
        chain.reset();
    }

    MasteringChain chain;
};

/** Sine amplitude whose mean square over the channels sits `over` dB above the threshold of the
    given dynamics setting (the detector reads the mean of the channels' squares). */
double amplitudeForLevel (double levelDb)
{
    return std::sqrt (2.0 * std::pow (10.0, levelDb / 10.0));
}
double thresholdDb (double dynamics)
{
    return -8.0 - 23.0 * dynamics * 0.01;
}
double ratioFor (double dynamics)
{
    return 1.0 + 2.8 * dynamics * 0.01;
}

double rms (const juce::AudioBuffer<float>& b, int start, int length)
{
    double sum = 0.0;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = start; i < start + length; ++i)
            sum += (double) b.getSample (ch, i) * b.getSample (ch, i);
    return std::sqrt (sum / (length * b.getNumChannels()));
}
} // namespace

// A steady tone (sine and cosine on the two channels, so the detector holds still) at the knee
// points: nothing 3 dB below the threshold, (1 - 1/ratio) x 0.75 dB at it, x 3 dB 3 dB above it, and
// the full ratio well above.
TEST (Compressor, StaticCurveAtTheKneePoints)
{
    struct Point
    {
        double over, kneeDb;
    };
    const Point points[] = { { -3.0, 0.0 }, { 0.0, 0.75 }, { 3.0, 3.0 }, { 10.0, 10.0 } };

    for (double dynamics : { 25.0, 50.0, 100.0 })
    {
        for (const auto& p : points)
        {
            SCOPED_TRACE (juce::String (dynamics) + " % dynamics, " + juce::String (p.over) + " dB over");
            auto s = plainSettings();
            s.dynamics = (float) dynamics;
            ChainUnderTest t (s);

            const double level = thresholdDb (dynamics) + p.over;
            auto buffer = makeQuadratureSine (2, 48000, 1000.0, rate, amplitudeForLevel (level));
            const auto input = buffer;
            t.chain.processToneAndDynamics (buffer, buffer.getNumSamples());

            const double expectedReduction = (1.0 - 1.0 / ratioFor (dynamics)) * p.kneeDb;
            const double measured = gainToDb (rms (buffer, 36000, 12000) / rms (input, 36000, 12000));
            EXPECT_NEAR (measured, -expectedReduction, 0.02);
            EXPECT_NEAR (t.chain.compressorReductionDb, expectedReduction, 0.02);
        }
    }
}

// With dynamics at 0 the chain is linear: a loud signal comes out exactly as a quiet one scaled up.
TEST (Compressor, ZeroDynamicsLeavesTheLevelExactlyAlone)
{
    const auto quiet = makeNoise (2, 20000, 1.0f / 64.0f, 3);
    auto loud = quiet;
    loud.applyGain (64.0f);

    auto s = plainSettings();
    s.dynamics = 0.0f;
    s.bass = 3.0f;
    ChainUnderTest a (s), b (s);
    auto quietOut = quiet, loudOut = loud;
    a.chain.processToneAndDynamics (quietOut, quietOut.getNumSamples());
    b.chain.processToneAndDynamics (loudOut, loudOut.getNumSamples());

    quietOut.applyGain (64.0f);
    EXPECT_TRUE (identical (quietOut, loudOut));
    EXPECT_EQ (b.chain.compressorReductionDb, 0.0f);
}

TEST (Compressor, SilenceGivesNoReductionAndNoNaN)
{
    auto s = plainSettings();
    s.dynamics = 100.0f;
    s.deess = 100.0f;
    ChainUnderTest t (s);
    juce::AudioBuffer<float> buffer (2, 4096);
    buffer.clear();
    t.chain.processToneAndDynamics (buffer, buffer.getNumSamples());

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_EQ (buffer.getSample (ch, i), 0.0f);
    EXPECT_EQ (t.chain.compressorReductionDb, 0.0f);
    EXPECT_EQ (t.chain.deesserReductionDb, 0.0f);
}

// The de-esser acts on the share r of the power that its one-pole band split puts in the high
// band: nothing up to 12 %, then 30 dB per unit of r, up to 10 dB, scaled by the deess setting.
// (With the corner at 5500 Hz a sine carries at most 43 % of its power in the high band at
// 48 kHz, so the 10 dB limit is only reached at higher rates.)
TEST (DeEsser, StaticCurveOverTheHighBandShare)
{
    struct Point
    {
        double sampleRate, share, fullScaleDb;
    };
    const Point points[] = { { rate, 0.08, 0.0 }, { rate, 0.12, 0.0 },   { rate, 0.22, 3.0 },   { rate, 0.3, 5.4 },
                             { rate, 0.4, 8.4 },  { 96000.0, 0.3, 5.4 }, { 96000.0, 0.6, 10.0 } };

    for (double deess : { 50.0, 100.0 })
    {
        for (const auto& p : points)
        {
            SCOPED_TRACE (juce::String (deess) + " % deess, share " + juce::String (p.share) + " at " + juce::String (p.sampleRate));

            // Share of a sine's power in the high band of the split, and the sine that has the wanted share.
            const double pole = std::exp (-2.0 * testPi * 5500.0 / p.sampleRate);
            auto highShare = [&] (double f)
            {
                const auto z1 = std::polar (1.0, -2.0 * testPi * f / p.sampleRate);
                return std::norm (pole * (1.0 - z1) / (1.0 - pole * z1));
            };
            double lo = 10.0, hi = 0.5 * p.sampleRate;
            for (int i = 0; i < 60; ++i)
                (highShare (0.5 * (lo + hi)) < p.share ? lo : hi) = 0.5 * (lo + hi);
            ASSERT_NEAR (highShare (lo), p.share, 1e-6);

            auto s = plainSettings();
            s.deess = (float) deess;
            s.highpass = 5.0f;
            ChainUnderTest t (s, 2, p.sampleRate);
            // Long enough for the meter to have forgotten the onset.
            auto buffer = makeQuadratureSine (2, (int) p.sampleRate, lo, p.sampleRate, 0.3);
            t.chain.processToneAndDynamics (buffer, buffer.getNumSamples());
            EXPECT_NEAR (t.chain.deesserReductionDb, p.fullScaleDb * deess * 0.01, 0.02);
        }
    }
}

TEST (DeEsser, TurnsDownOnlyTheHighBand)
{
    auto s = plainSettings();
    s.deess = 100.0f;
    ChainUnderTest t (s);
    auto buffer = makeSignal (2, 24000,
                              [] (int ch, int i)
                              {
                                  const double phase = ch == 0 ? 0.0 : testPi / 2.0;
                                  return (float) (0.1 * std::sin (2.0 * testPi * 200.0 * i / rate + phase)
                                                  + 0.4 * std::sin (2.0 * testPi * 15000.0 * i / rate + phase));
                              });
    const auto input = buffer;
    t.chain.processToneAndDynamics (buffer, buffer.getNumSamples());

    const double low = gainToDb (toneAmplitude (buffer, 0, 12000, 12000, 200.0, rate) / toneAmplitude (input, 0, 12000, 12000, 200.0, rate));
    const double high = gainToDb (toneAmplitude (buffer, 0, 12000, 12000, 15000.0, rate) / toneAmplitude (input, 0, 12000, 12000, 15000.0, rate));
    EXPECT_NEAR (low, 0.0, 0.1);
    EXPECT_LT (high, -2.0);
    EXPECT_GT (t.chain.deesserReductionDb, 5.0f);
}

// Once a reduction stops, each meter falls by 0.9997 per sample: to half in about 2310 samples.
TEST (ReductionMeters, FallToHalfInAbout2310Samples)
{
    struct Case
    {
        const char* name;
        float dynamics, deess;
        float MasteringChain::*meter;
    };
    for (const auto& c : { Case { "compressor", 100.0f, 0.0f, &MasteringChain::compressorReductionDb },
                           Case { "de-esser", 0.0f, 100.0f, &MasteringChain::deesserReductionDb } })
    {
        SCOPED_TRACE (c.name);
        auto s = plainSettings();
        s.dynamics = c.dynamics;
        s.deess = c.deess;
        ChainUnderTest t (s);

        // Hot, bright material: heavy reduction from both stages.
        auto drive = makeQuadratureSine (2, 24000, 16000.0, rate, 8.0);
        t.chain.processToneAndDynamics (drive, drive.getNumSamples());
        const float start = t.chain.*c.meter;
        ASSERT_GT (start, 5.0f);

        // The stage stops reducing at the next call; the signal carries on.
        s.dynamics = 0.0f;
        s.deess = 0.0f;
        t.chain.update (s);
        auto more = makeQuadratureSine (2, 3000, 16000.0, rate, 8.0);
        juce::AudioBuffer<float> one (2, 1);
        int halfAt = -1;
        for (int i = 0; i < more.getNumSamples() && halfAt < 0; ++i)
        {
            one.setSample (0, 0, more.getSample (0, i));
            one.setSample (1, 0, more.getSample (1, i));
            t.chain.processToneAndDynamics (one, 1);
            if (t.chain.*c.meter <= 0.5f * start)
                halfAt = i + 1;
        }
        EXPECT_NEAR (halfAt, 2311, 2);
    }
}

TEST (Width, ScalesTheSideSignal)
{
    const auto input = makeSignal (
        2, 12000, [] (int ch, int i) { return (float) (0.3 * std::sin (0.1 * i) + (ch == 0 ? 0.2 : -0.1) * std::sin (0.37 * i + ch)); });

    auto run = [&] (float width)
    {
        auto s = plainSettings();
        s.width = width;
        s.highpass = 5.0f;
        ChainUnderTest t (s);
        auto out = input;
        t.chain.processToneAndDynamics (out, out.getNumSamples());
        return out;
    };

    const auto normal = run (100.0f);
    const auto mono = run (0.0f);
    const auto wide = run (150.0f);
    const int after = 2000; // the width ramp (35 ms) has ended

    double maxChange = 0.0;
    for (int i = after; i < input.getNumSamples(); ++i)
    {
        const double l = normal.getSample (0, i), r = normal.getSample (1, i);
        const double mid = 0.5 * (l + r), side = 0.5 * (l - r);
        EXPECT_NEAR (mono.getSample (0, i), mid, 1e-6);
        EXPECT_NEAR (mono.getSample (1, i), mid, 1e-6);
        EXPECT_NEAR (wide.getSample (0, i), mid + 1.5 * side, 1e-6);
        EXPECT_NEAR (wide.getSample (1, i), mid - 1.5 * side, 1e-6);
        maxChange = std::max (maxChange, std::abs (l - input.getSample (0, i)));
    }
    EXPECT_LT (maxChange, 0.01) << "100 % width leaves the (high-passed) stereo signal as it was";
}

TEST (Width, MonoChainsSkipIt)
{
    const auto input = makeNoise (1, 6000, 0.5f);
    auto run = [&] (float width)
    {
        auto s = plainSettings();
        s.width = width;
        ChainUnderTest t (s, 1);
        auto out = input;
        t.chain.processToneAndDynamics (out, out.getNumSamples());
        return out;
    };
    EXPECT_TRUE (identical (run (0.0f), run (150.0f)));
}

// At amount 0 the output is the trimmed input, whatever the tone and dynamics settings.
TEST (Amount, ZeroGivesTheTrimmedInputExactly)
{
    for (float trim : { 0.0f, -6.0f })
    {
        SCOPED_TRACE (trim);
        SettingsSnapshot s;
        s.amount = 0.0f;
        s.input = trim;
        s.bass = 6.0f;
        s.presence = -4.0f;
        s.dynamics = 100.0f;
        s.deess = 100.0f;
        s.width = 150.0f;
        ChainUnderTest t (s);

        const auto input = makeNoise (2, 6000, 0.9f);
        auto out = input;
        t.chain.processToneAndDynamics (out, out.getNumSamples());

        const float gain = trim == 0.0f ? 1.0f : (float) std::pow (10.0, 0.05 * trim);
        const int after = (int) (0.035 * rate) + 1;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = after; i < out.getNumSamples(); ++i)
            {
                if (trim == 0.0f)
                    ASSERT_EQ (out.getSample (ch, i), input.getSample (ch, i));
                else
                    ASSERT_FLOAT_EQ (out.getSample (ch, i), gain * input.getSample (ch, i));
            }
    }
}

// A stereo chain works both channels side by side; with the same signal on both it must give,
// bit for bit, what a mono chain gives (the detectors then see the same mean square), and a
// silent channel must stay exactly silent whichever side it is on.
TEST (StereoChannels, MatchAMonoChainAndKeepToTheirOwnSide)
{
    SettingsSnapshot s;
    s.bass = 3.0f;
    s.mids = -2.0f;
    s.treble = 4.0f;
    s.presence = 1.5f;
    s.highpass = 40.0f;
    s.dynamics = 70.0f;
    s.deess = 60.0f;
    s.width = 100.0f;
    s.amount = 90.0f;
    s.input = 6.0f;

    const auto noise = makeNoise (1, 20000, 0.4f, 3);
    const auto run = [&s, &noise] (int channels, int silentChannel)
    {
        ChainUnderTest c (s, channels);
        juce::AudioBuffer<float> buffer (channels, noise.getNumSamples());
        for (int ch = 0; ch < channels; ++ch)
            if (ch == silentChannel)
                buffer.clear (ch, 0, buffer.getNumSamples());
            else
                buffer.copyFrom (ch, 0, noise, 0, 0, noise.getNumSamples());

        juce::Random chunks (9);
        for (int start = 0; start < buffer.getNumSamples();)
        {
            const int n = juce::jmin (1 + chunks.nextInt (700), buffer.getNumSamples() - start);
            juce::AudioBuffer<float> part (buffer.getArrayOfWritePointers(), channels, start, n);
            c.chain.processToneAndDynamics (part, n);
            start += n;
        }
        return buffer;
    };

    const auto mono = run (1, -1);
    const auto stereo = run (2, -1);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < mono.getNumSamples(); ++i)
            ASSERT_EQ (stereo.getSample (ch, i), mono.getSample (0, i)) << "channel " << ch << " sample " << i;

    for (const int silent : { 0, 1 })
    {
        SCOPED_TRACE (silent);
        const auto oneSided = run (2, silent);
        EXPECT_EQ (oneSided.getMagnitude (silent, 0, oneSided.getNumSamples()), 0.0f);
        EXPECT_GT (oneSided.getMagnitude (1 - silent, 0, oneSided.getNumSamples()), 0.1f);
    }
}
