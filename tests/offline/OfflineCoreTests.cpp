// The offline core plays what the plug-in plays: a state read without a processor holds the
// settings the processor holds after loading it, the offline render is the processor's output
// sample for sample, and the offline analysis proposes what the plug-in's analysis proposes.
// The processor driven as a host drives it is the reference throughout.

#include "support/MusicFixtures.h"
#include "offline/OfflineAnalysis.h"
#include "offline/OfflineRenderer.h"

#include "shell/ParameterIds.h"
#include "shell/SavedSettings.h"
#include "shell/SavedStateFormat.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace
{
using quorvel::QuorvelProcessor;
using quorvel::SavedSettings;
using quorvel::SettingsSnapshot;
using quorvel::offline::OfflineRenderer;

std::unique_ptr<QuorvelProcessor> processorFor (int channels)
{
    auto p = std::make_unique<QuorvelProcessor>();
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    p->setBusesLayout (layout);
    return p;
}

// The processor as a host opening a project runs it: a fresh instance, the state restored, then
// prepared for 512-sample blocks; the output aligned with the input (latency removed).
juce::AudioBuffer<float> renderThroughProcessor (const juce::MemoryBlock& state, double rate, const juce::AudioBuffer<float>& audio)
{
    auto p = processorFor (audio.getNumChannels());
    p->setStateInformation (state.getData(), (int) state.getSize());
    p->setRateAndBufferSizeDetails (rate, 512);
    p->prepareToPlay (rate, 512);
    const int latency = p->getLatencySamples();

    juce::AudioBuffer<float> padded (audio.getNumChannels(), audio.getNumSamples() + latency);
    padded.clear();
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        padded.copyFrom (ch, 0, audio, ch, 0, audio.getNumSamples());
    juce::MidiBuffer midi;
    for (int start = 0; start < padded.getNumSamples(); start += 512)
    {
        juce::AudioBuffer<float> view (padded.getArrayOfWritePointers(), padded.getNumChannels(), start,
                                       std::min (512, padded.getNumSamples() - start));
        p->processBlock (view, midi);
    }
    p->releaseResources();

    juce::AudioBuffer<float> out (audio.getNumChannels(), audio.getNumSamples());
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        out.copyFrom (ch, 0, padded, ch, latency, audio.getNumSamples());
    return out;
}

bool sameBits (const SettingsSnapshot& a, const SettingsSnapshot& b)
{
    return std::memcmp (&a, &b, sizeof (SettingsSnapshot)) == 0;
}

juce::String describe (const SettingsSnapshot& s)
{
    return "input " + juce::String (s.input, 7) + " amount " + juce::String (s.amount, 7) + " dynamics " + juce::String (s.dynamics, 7) + " width "
        + juce::String (s.width, 7) + " target " + juce::String (s.target, 7) + " ceiling " + juce::String (s.ceiling, 7) + " bass "
        + juce::String (s.bass, 7) + " mids " + juce::String (s.mids, 7) + " treble " + juce::String (s.treble, 7) + " presence "
        + juce::String (s.presence, 7) + " deess " + juce::String (s.deess, 7) + " highpass " + juce::String (s.highpass, 7) + " calibration "
        + juce::String (s.calibration, 7) + " margin " + juce::String (s.ceilingMargin, 7) + " style " + juce::String (s.style) + " match "
        + juce::String ((int) s.match) + " bypass " + juce::String ((int) s.bypass);
}

juce::MemoryBlock blockFromXml (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    if (const auto xml = juce::parseXML (xmlText))
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

// States a user's projects and the tool may hold: the corpus the reader is fuzzed from, values
// off the parameters' steps and outside their ranges, values that are not numbers, parameters
// missing or twice, calibrations and margins out of bounds, and random ones.
std::vector<juce::MemoryBlock> testStates()
{
    std::vector<juce::MemoryBlock> states;
    for (const auto& f : juce::File (QUORVEL_STATE_CORPUS).findChildFiles (juce::File::findFiles, false))
    {
        juce::MemoryBlock data;
        if (f.loadFileAsData (data) && quorvel::SavedStateFormat::read (data.getData(), (int) data.getSize()).has_value())
            states.push_back (data);
    }
    for (const auto* xml :
         { "<QuorvelState calibration=\"-23.456789\" analysed=\"1\" ceilingMargin=\"0.35\"><PARAM id=\"bass\" value=\"1.73\"/>"
           "<PARAM id=\"highpass\" value=\"63.4\"/><PARAM id=\"style\" value=\"1.6\"/><PARAM id=\"match\" value=\"0.7\"/></QuorvelState>",
           "<QuorvelState calibration=\"40\" ceilingMargin=\"-2\"><PARAM id=\"target\" value=\"-30\"/><PARAM id=\"width\" value=\"nan\"/>"
           "<PARAM id=\"ceiling\" value=\"inf\"/><PARAM id=\"amount\"/><PARAM id=\"mids\" value=\"2.04\"/><PARAM id=\"mids\" "
           "value=\"-1.96\"/></QuorvelState>",
           "<QuorvelState calibration=\"nan\" analysed=\"yes\" ceilingMargin=\"9\"><OTHER id=\"treble\" value=\"3.3\"/></QuorvelState>",
           "<QuorvelState/>" })
        states.push_back (blockFromXml (xml));

    std::mt19937 random (11);
    for (int n = 0; n < 20; ++n)
    {
        juce::String xml = "<QuorvelState calibration=\"" + juce::String (-40.0 + 40.0 * (random() % 1000) / 1000.0, 6) + "\" analysed=\"1\"";
        if (n % 3 == 0)
            xml << " ceilingMargin=\"" << juce::String (0.01 * (random() % 300), 3) << "\"";
        xml << ">";
        for (const auto& d : quorvel::floatParameterDefinitions)
            xml << "<PARAM id=\"" << d.id << "\" value=\"" << juce::String (d.minimum + (d.maximum - d.minimum) * (random() % 10007) / 10007.0, 5)
                << "\"/>";
        xml << "<PARAM id=\"style\" value=\"" << (int) (random() % 3) << "\"/><PARAM id=\"bypass\" value=\"" << (int) (n == 7)
            << "\"/></QuorvelState>";
        states.push_back (blockFromXml (xml));
    }
    return states;
}
} // namespace

TEST (OfflineCore, AStateReadWithoutAProcessorHoldsTheSettingsTheProcessorHolds)
{
    int compared = 0;
    for (const auto& state : testStates())
    {
        SCOPED_TRACE (juce::String::fromUTF8 (static_cast<const char*> (state.getData()) + 8, std::max (0, (int) state.getSize() - 9)));
        auto reference = processorFor (2);
        reference->setStateInformation (state.getData(), (int) state.getSize());

        auto read = SavedSettings::read (state);
        ASSERT_TRUE (read.has_value());
        EXPECT_TRUE (sameBits (read->snapshot(), reference->snapshotSettings()))
            << "read:      " << describe (read->snapshot()) << "\nprocessor: " << describe (reference->snapshotSettings());
        EXPECT_EQ (read->isAnalysed(), reference->isAnalysed());

        // What it writes loads into the processor as the same settings.
        auto reloaded = processorFor (2);
        const auto written = read->write();
        reloaded->setStateInformation (written.getData(), (int) written.getSize());
        EXPECT_TRUE (sameBits (reloaded->snapshotSettings(), reference->snapshotSettings())) << describe (reloaded->snapshotSettings());
        EXPECT_EQ (reloaded->isAnalysed(), reference->isAnalysed());

        // A value set as a host gesture lands where the processor's gesture puts it, a value that
        // is not a number included.
        std::mt19937 random ((unsigned) state.getSize());
        for (const auto& d : quorvel::floatParameterDefinitions)
        {
            const float values[] = { d.minimum - 1.0f + (d.maximum - d.minimum + 2.0f) * (float) (random() % 1000) / 1000.0f,
                                     std::numeric_limits<float>::quiet_NaN() };
            for (const float v : values)
            {
                read->setByGesture (d.id, v);
                reference->writeParameterAsGesture (d.id, v);
            }
        }
        for (const auto* id : { quorvel::ParamIds::style, quorvel::ParamIds::match, quorvel::ParamIds::bypass })
        {
            read->setByGesture (id, 1.3f);
            reference->writeParameterAsGesture (id, 1.3f);
        }
        EXPECT_TRUE (sameBits (read->snapshot(), reference->snapshotSettings()))
            << "read:      " << describe (read->snapshot()) << "\nprocessor: " << describe (reference->snapshotSettings());
        ++compared;
    }
    EXPECT_GE (compared, 25);
    EXPECT_FALSE (SavedSettings::read (blockFromXml ("<OtherState/>")).has_value());
}

TEST (OfflineCore, TheOfflineRenderIsTheProcessorsOutputSampleForSample)
{
    struct Case
    {
        const char* name;
        const char* state;
        double rate;
        int channels;
    };
    const Case cases[] = {
        { "a fresh plug-in", "<QuorvelState/>", 48000.0, 2 },
        { "an analysed master under a ceiling margin",
          "<QuorvelState calibration=\"-21.3\" analysed=\"1\" ceilingMargin=\"0.4\">"
          "<PARAM id=\"bass\" value=\"2.1\"/><PARAM id=\"presence\" value=\"-1.4\"/><PARAM id=\"dynamics\" value=\"63\"/>"
          "<PARAM id=\"deess\" value=\"40\"/><PARAM id=\"highpass\" value=\"35\"/><PARAM id=\"target\" value=\"-9\"/></QuorvelState>",
          44100.0, 2 },
        { "mono at 96 kHz, open character, narrow",
          "<QuorvelState calibration=\"-16\" analysed=\"1\"><PARAM id=\"style\" value=\"2\"/>"
          "<PARAM id=\"width\" value=\"40\"/><PARAM id=\"input\" value=\"3.5\"/></QuorvelState>",
          96000.0, 1 },
        { "gain match on", "<QuorvelState calibration=\"-19\" analysed=\"1\"><PARAM id=\"match\" value=\"1\"/></QuorvelState>", 48000.0, 2 },
        { "bypassed", "<QuorvelState><PARAM id=\"bypass\" value=\"1\"/></QuorvelState>", 48000.0, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto state = blockFromXml (c.state);
        auto music = quorvel::test::quietIntroLoudChorus (c.rate, c.channels, 6.0);
        music.setSize (c.channels, music.getNumSamples() - 333, true); // not a whole number of blocks

        const auto reference = renderThroughProcessor (state, c.rate, music);
        OfflineRenderer::RenderStatistics statistics;
        const auto offline = OfflineRenderer::render (SavedSettings::read (state)->snapshot(), c.rate, music, statistics);

        ASSERT_EQ (offline.getNumSamples(), reference.getNumSamples());
        ASSERT_EQ (offline.getNumChannels(), reference.getNumChannels());
        int differing = 0;
        for (int ch = 0; ch < offline.getNumChannels(); ++ch)
            differing += std::memcmp (offline.getReadPointer (ch), reference.getReadPointer (ch), sizeof (float) * (size_t) offline.getNumSamples())
                != 0;
        EXPECT_EQ (differing, 0);
        EXPECT_GT (offline.getMagnitude (0, offline.getNumSamples()), 0.01f);
    }
}

TEST (OfflineCore, TheOfflineAnalysisProposesWhatThePlugInsAnalysisProposes)
{
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> audio;
        double rate;
        int start;
    };
    const Case cases[] = {
        { "a dense loud mix", quorvel::test::denseLoudMix (48000.0, 2, 24.0), 48000.0, 48000 },
        { "a sparse mono piece at 44.1 kHz", quorvel::test::sparseAcoustic (44100.0, 1, 22.0), 44100.0, 0 },
        { "near silence", quorvel::test::nearSilence (48000.0, 2, 21.0), 48000.0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto state = blockFromXml ("<QuorvelState><PARAM id=\"target\" value=\"-11\"/><PARAM id=\"style\" value=\"0\"/></QuorvelState>");

        // The plug-in: ANALYZE, then the section played to it in host blocks; the proposal
        // arrives through the message loop.
        auto reference = processorFor (c.audio.getNumChannels());
        reference->setStateInformation (state.getData(), (int) state.getSize());
        reference->setRateAndBufferSizeDetails (c.rate, 512);
        reference->prepareToPlay (c.rate, 512);
        ASSERT_TRUE (reference->requestAnalysis());
        const auto source = OfflineRenderer::memorySource (c.audio, c.start);
        juce::AudioBuffer<float> block (c.audio.getNumChannels(), 512);
        juce::MidiBuffer midi;
        for (int fed = 0; fed < reference->getCaptureLength() + 512; fed += 512)
        {
            source (block, 512);
            reference->processBlock (block, midi);
        }
        ASSERT_TRUE (quorvel::test::pumpMessagesUntil (
            [&]
            {
                const auto s = static_cast<quorvel::AnalysisState> (reference->getAnalysisState());
                return s != quorvel::AnalysisState::listening && s != quorvel::AnalysisState::building;
            }));

        auto settings = SavedSettings::read (state);
        const auto offline = quorvel::offline::OfflineAnalysis::run (*settings, c.rate, c.audio.getNumChannels(),
                                                                     OfflineRenderer::memorySource (c.audio, c.start));
        EXPECT_EQ ((int) offline.state, reference->getAnalysisState());
        EXPECT_EQ (settings->isAnalysed(), reference->isAnalysed());
        EXPECT_TRUE (sameBits (settings->snapshot(), reference->snapshotSettings()))
            << "offline: " << describe (settings->snapshot()) << "\nplug-in: " << describe (reference->snapshotSettings());
        EXPECT_EQ (offline.calibrationAfter, reference->getCalibration());
        reference->releaseResources();
    }
}
