// Mastering toward a reference, on answers known in advance: a reference made from the mix through
// known shelves is matched band by band, a louder reference moves the target by as much, the mix
// as its own reference asks for no tone of its own, a narrow resonance is not copied, and a
// reference that cannot serve says why in one line.

#include "offline/DemoMix.h"
#include "offline/InputAudio.h"
#include "offline/OfflineAnalysis.h"
#include "offline/ReferenceMatch.h"
#include "shell/ParameterIds.h"
#include "shell/SavedSettings.h"
#include "support/FreshFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

using quorvel::offline::ReferenceMatch;
using quorvel::offline::ReferenceProfile;
using quorvel::offline::SpectralBalance;

namespace
{
constexpr double rate = 44100.0;

class ReferenceMatching : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = quorvel::test::makeFreshFolder ("quorvel-reference");
        // The mix is as long as the section the analysis listens to: the references made from it
        // are measured on the same stretch.
        const int capture = quorvel::offline::OfflineAnalysis::captureLength (rate);
        mix = quorvel::offline::makeDemoMix (rate, 30.0);
        mix.setSize (2, capture, true);
        section = mix;
        quorvel::SavedSettings settings;
        quorvel::offline::OfflineAnalysis::run (settings, rate, 2, quorvel::offline::OfflineRenderer::memorySource (section));
        analysed = settings.write();
    }

    void TearDown() override { folder.deleteRecursively(); }

    ReferenceProfile profileOf (const juce::AudioBuffer<float>& audio, const char* name, double sampleRate = rate)
    {
        const auto file = folder.getChildFile (name);
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (new juce::FileOutputStream (file), sampleRate, (unsigned) audio.getNumChannels(), 32, {}, 0));
            EXPECT_NE (writer, nullptr);
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        }
        return ReferenceProfile::measure (*quorvel::offline::InputAudio::openFile (file));
    }

    // The mix through a chain of IIR filters.
    juce::AudioBuffer<float> filtered (std::vector<juce::dsp::IIR::Coefficients<float>::Ptr> filters) const
    {
        auto out = mix;
        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            for (auto& coefficients : filters)
            {
                juce::dsp::IIR::Filter<float> filter (coefficients);
                for (int k = 0; k < out.getNumSamples(); ++k)
                    out.setSample (ch, k, filter.processSample (out.getSample (ch, k)));
            }
        return out;
    }

    ReferenceMatch matchTo (const ReferenceProfile& reference, bool targetGiven = false)
    {
        auto match = ReferenceMatch::propose (reference, section, rate, analysed, targetGiven);
        match.measureMaster (section, rate, match.state);
        return match;
    }

    juce::File folder;
    juce::AudioBuffer<float> mix, section;
    juce::MemoryBlock analysed;
};
} // namespace

TEST_F (ReferenceMatching, AReferenceMadeFromTheMixThroughKnownShelvesIsMatchedBandByBand)
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    const auto reference = profileOf (filtered ({ Coefficients::makeHighShelf (rate, 6000.0, 0.7071, juce::Decibels::decibelsToGain (3.0f)),
                                                  Coefficients::makeLowShelf (rate, 120.0, 0.7071, juce::Decibels::decibelsToGain (-2.0f)) }),
                                      "shelved.wav");
    const auto match = matchTo (reference);
    for (int b = 0; b < SpectralBalance::numBands; ++b)
    {
        SCOPED_TRACE (SpectralBalance::name ((SpectralBalance::Band) b));
        EXPECT_LT (std::abs (match.bands[(size_t) b].afterDb), 1.0) << "before " << match.bands[(size_t) b].beforeDb;
        EXPECT_TRUE (match.bands[(size_t) b].note.isEmpty()) << match.bands[(size_t) b].note;
    }
    // The shelves asked for: more treble, less bass than the mix's own balance.
    EXPECT_GT (match.bands[SpectralBalance::treble].proposedDb, 1.5f);
    EXPECT_LT (match.bands[SpectralBalance::bass].proposedDb, -0.5f);
}

TEST_F (ReferenceMatching, ALouderReferenceMovesTheTargetByAsMuchAndAGivenTargetWins)
{
    auto louder = mix;
    louder.applyGain (juce::Decibels::decibelsToGain (4.0f));
    const auto quiet = profileOf (mix, "same.wav");
    const auto loud = profileOf (louder, "louder.wav");
    EXPECT_NEAR (loud.integratedLufs - quiet.integratedLufs, 4.0, 0.01);
    const auto a = matchTo (quiet), b = matchTo (loud);
    EXPECT_NEAR (b.target - a.target, 4.0f, 0.1f);
    EXPECT_NEAR (a.target, (float) quiet.integratedLufs, 0.051f);

    const auto given = matchTo (loud, true);
    EXPECT_EQ (given.target, quorvel::SavedSettings::read (analysed)->value (quorvel::ParamIds::target));
}

TEST_F (ReferenceMatching, TheMixAsItsOwnReferenceAsksForNoToneOfItsOwnAndANarrowResonanceIsNotCopied)
{
    const auto self = matchTo (profileOf (mix, "self.wav"));
    const auto settings = quorvel::SavedSettings::read (analysed);
    for (int b = 0; b < SpectralBalance::numBands; ++b)
    {
        EXPECT_NEAR (self.bands[(size_t) b].beforeDb, 0.0, 0.3) << b;
        EXPECT_LT (std::abs (self.bands[(size_t) b].afterDb), 0.5) << b;
    }
    EXPECT_NEAR (self.dynamics, settings->value (quorvel::ParamIds::dynamics), 1.0f);
    EXPECT_NEAR (self.width, 100.0f, 1.0f);

    // +12 dB at 3 kHz, a tenth of an octave wide: the presence hardly moves.
    const auto resonant = matchTo (profileOf (
        filtered ({ juce::dsp::IIR::Coefficients<float>::makePeakFilter (rate, 3000.0, 14.0, juce::Decibels::decibelsToGain (12.0f)) }),
        "resonant.wav"));
    for (int b = 0; b < SpectralBalance::numBands; ++b)
        EXPECT_NEAR (resonant.bands[(size_t) b].proposedDb, self.bands[(size_t) b].proposedDb, 1.0f) << b;
}

TEST_F (ReferenceMatching, AReferenceThatCannotServeSaysWhyInOneLine)
{
    const auto reasonFor = [&] (const juce::AudioBuffer<float>& audio, const char* name) -> std::string
    {
        try
        {
            profileOf (audio, name);
        }
        catch (const quorvel::offline::InputError& e)
        {
            return e.what();
        }
        return "accepted";
    };

    juce::AudioBuffer<float> shortOne (2, (int) (rate * 6.0));
    for (int ch = 0; ch < 2; ++ch)
        shortOne.copyFrom (ch, 0, mix, ch, 0, shortOne.getNumSamples());
    EXPECT_EQ (reasonFor (shortOne, "short.wav"), "the reference 'short.wav' is 6.0 s long; a reference needs at least 10 s");

    juce::AudioBuffer<float> silent (2, (int) (rate * 15.0));
    silent.clear();
    EXPECT_EQ (reasonFor (silent, "silent.wav"), "the reference 'silent.wav' is silent");

    // Mono, another rate, shorter than 20 s: measured as it is.
    juce::AudioBuffer<float> mono (1, (int) (rate * 12.0));
    mono.copyFrom (0, 0, mix, 0, 0, mono.getNumSamples());
    EXPECT_EQ (reasonFor (mono, "mono.wav"), "accepted");
    juce::AudioBuffer<float> mono96 (1, 96000 * 12);
    mono96.copyFrom (0, 0, quorvel::offline::makeDemoMix (96000.0, 12.0), 0, 0, mono96.getNumSamples());
    const auto other = profileOf (mono96, "mono96.wav", 96000.0);
    EXPECT_TRUE (other.balance.measured);
    EXPECT_EQ (other.balance.sideToMidDb, -100.0);
}
