#include "dsp/BiquadSection.h"
#include "dsp/MasteringChain.h"
#include "support/DspTestSupport.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace
{
struct Design
{
    const char* name;
    int type;
    double frequency, q, gainDb;
};

const Design designs[] = {
    { "high-pass 20 Hz", BiquadType::highPass, 20.0, 0.7071, 0.0 },  { "high-pass 120 Hz", BiquadType::highPass, 120.0, 0.7071, 0.0 },
    { "low shelf +6", BiquadType::lowShelf, 110.0, 0.7071, 6.0 },    { "low shelf -4.5", BiquadType::lowShelf, 110.0, 0.7071, -4.5 },
    { "bell +3 at 650", BiquadType::peaking, 650.0, 0.65, 3.0 },     { "bell -6 at 3200", BiquadType::peaking, 3200.0, 0.75, -6.0 },
    { "high shelf +5", BiquadType::highShelf, 8500.0, 0.7071, 5.0 }, { "high shelf -2.2", BiquadType::highShelf, 8500.0, 0.7071, -2.2 },
};

double designedMagnitudeDb (const BiquadSection& s, double rate, double f)
{
    const auto& c = s.target;
    return coefficientMagnitudeDb (c.b0, c.b1, c.b2, c.a1, c.a2, rate, f);
}
} // namespace

TEST (BiquadDesign, MagnitudeMatchesTheIntendedResponse)
{
    const double probes[] = { 10.0, 30.0, 110.0, 400.0, 650.0, 1000.0, 3200.0, 6000.0, 8500.0, 12000.0, 16000.0, 19000.0 };

    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto& d : designs)
        {
            BiquadSection section;
            designBiquad (section, d.type, rate, d.frequency, d.q, d.gainDb);
            for (double f : probes)
            {
                SCOPED_TRACE (juce::String (d.name) + " at " + juce::String (rate) + " Hz, probe " + juce::String (f));
                const double intended = intendedMagnitudeDb (d.type, rate, d.frequency, d.q, d.gainDb, f);
                EXPECT_NEAR (designedMagnitudeDb (section, rate, f), intended, 0.05);
            }
        }
    }
}

// The textbook landmarks of each shape, which do not depend on the prototype arithmetic above.
TEST (BiquadDesign, ShapesHitTheirLandmarks)
{
    const double rate = 48000.0;
    BiquadSection s;

    designBiquad (s, BiquadType::peaking, rate, 3200.0, 0.75, -6.0);
    EXPECT_NEAR (designedMagnitudeDb (s, rate, 3200.0), -6.0, 1e-9);
    designBiquad (s, BiquadType::lowShelf, rate, 110.0, 0.7071, 6.0);
    EXPECT_NEAR (designedMagnitudeDb (s, rate, 110.0), 3.0, 1e-9) << "half the shelf gain at the corner";
    EXPECT_NEAR (designedMagnitudeDb (s, rate, 0.0), 6.0, 1e-9);
    designBiquad (s, BiquadType::highShelf, rate, 8500.0, 0.7071, 5.0);
    EXPECT_NEAR (designedMagnitudeDb (s, rate, 8500.0), 2.5, 1e-9);
    EXPECT_NEAR (designedMagnitudeDb (s, rate, rate / 2.0), 5.0, 1e-9);
    designBiquad (s, BiquadType::highPass, rate, 20.0, 0.7071, 0.0);
    EXPECT_NEAR (designedMagnitudeDb (s, rate, 20.0), 20.0 * std::log10 (0.7071), 1e-6);
    EXPECT_NEAR (designedMagnitudeDb (s, rate, rate / 2.0), 0.0, 1e-9);
}

TEST (BiquadDesign, ZeroGainBellsAndShelvesAreExactPassThroughs)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto& d :
             { Design { "bell", BiquadType::peaking, 650.0, 0.65, 0.0 }, Design { "low shelf", BiquadType::lowShelf, 110.0, 0.7071, 0.0 },
               Design { "high shelf", BiquadType::highShelf, 8500.0, 0.7071, 0.0 } })
        {
            SCOPED_TRACE (juce::String (d.name) + " at " + juce::String (rate));
            BiquadSection s;
            designBiquad (s, d.type, rate, d.frequency, d.q, d.gainDb);
            EXPECT_EQ (s.target.b0, 1.0);
            EXPECT_EQ (s.target.b1, s.target.a1);
            EXPECT_EQ (s.target.b2, s.target.a2);
        }
    }
}

TEST (BiquadDesign, FrequenciesAreLimitedTo5HzAnd044TimesTheRate)
{
    struct Case
    {
        int type;
        double rate, asked, used;
    };
    const Case cases[] = {
        { BiquadType::highShelf, 8000.0, 8500.0, 3520.0 },
        { BiquadType::peaking, 16000.0, 15000.0, 7040.0 },
        { BiquadType::highPass, 48000.0, 1.0, 5.0 },
        { BiquadType::lowShelf, 44100.0, -20.0, 5.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.asked) + " Hz at " + juce::String (c.rate));
        BiquadSection asked, used;
        designBiquad (asked, c.type, c.rate, c.asked, 0.7, 4.0);
        designBiquad (used, c.type, c.rate, c.used, 0.7, 4.0);
        EXPECT_EQ (asked.target.b0, used.target.b0);
        EXPECT_EQ (asked.target.b1, used.target.b1);
        EXPECT_EQ (asked.target.b2, used.target.b2);
        EXPECT_EQ (asked.target.a1, used.target.a1);
        EXPECT_EQ (asked.target.a2, used.target.a2);
    }
}

TEST (BiquadDesign, UnknownTypesDesignAHighShelf)
{
    BiquadSection unknown, shelf;
    designBiquad (unknown, 7, 48000.0, 8500.0, 0.7071, 3.0);
    designBiquad (shelf, BiquadType::highShelf, 48000.0, 8500.0, 0.7071, 3.0);
    EXPECT_EQ (unknown.target.b0, shelf.target.b0);
    EXPECT_EQ (unknown.target.a2, shelf.target.a2);
}

// The equaliser of the chain, measured with sines: the five sections at their settings, with the
// character tilt on the shelves.
TEST (BiquadDesign, ChainEqualiserMatchesItsSettings)
{
    struct Case
    {
        const char* name;
        int style;
        float bass, mids, treble, presence, highpass;
        double lowOffset, highOffset;
    };
    const Case cases[] = {
        { "flat Balanced", 1, 0.0f, 0.0f, 0.0f, 0.0f, 20.0f, 0.0, 0.0 },
        { "boosts, Warm", 0, 4.0f, -3.0f, 2.5f, 5.0f, 60.0f, 0.65, -0.7 },
        { "cuts, Open", 2, -6.0f, 2.0f, -4.0f, -2.0f, 30.0f, -0.3, 0.8 },
        { "unknown style is neutral", 9, 1.0f, 1.0f, 1.0f, 1.0f, 20.0f, 0.0, 0.0 },
    };
    const double probes[] = { 44.0, 108.0, 652.0, 3200.0, 8500.0, 14000.0 }; // whole periods in 12000 samples
    const double rate = 48000.0;

    for (const auto& c : cases)
    {
        SettingsSnapshot s;
        s.style = c.style;
        s.bass = c.bass;
        s.mids = c.mids;
        s.treble = c.treble;
        s.presence = c.presence;
        s.highpass = c.highpass;
        s.dynamics = 0.0f;

        for (double f : probes)
        {
            SCOPED_TRACE (juce::String (c.name) + ", " + juce::String (f) + " Hz");
            MasteringChain chain;
            chain.prepare (rate, 1024, 1);
            chain.update (s);
            chain.reset(); // skip the glide

            auto buffer = makeQuadratureSine (1, 24000, f, rate, 0.01);
            const auto input = buffer;
            chain.processToneAndDynamics (buffer, buffer.getNumSamples());

            const double expected = intendedMagnitudeDb (0, rate, c.highpass, 0.7071, 0.0, f)
                + intendedMagnitudeDb (2, rate, 110.0, 0.7071, c.bass + c.lowOffset, f) + intendedMagnitudeDb (1, rate, 650.0, 0.65, c.mids, f)
                + intendedMagnitudeDb (3, rate, 8500.0, 0.7071, c.treble + c.highOffset, f)
                + intendedMagnitudeDb (1, rate, 3200.0, 0.75, c.presence, f);
            const double measured = gainToDb (toneAmplitude (buffer, 0, 12000, 12000, f, rate) / toneAmplitude (input, 0, 12000, 12000, f, rate));
            EXPECT_NEAR (measured, expected, 0.05);
        }
    }
}
