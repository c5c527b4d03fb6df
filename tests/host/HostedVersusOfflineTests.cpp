// The offline mastering program and the VST3 in a host must produce the same samples from the
// same input and saved state: the state the program saves is the one that plays its master,
// whichever way it chose the loudness calibration.

#include "offline/DemoMix.h"
#include "HostedQuorvel.h"
#include "support/FreshFolder.h"
#include "support/ChildProcessRunner.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

TEST (HostedVersusOffline, SavedStatePlaysTheOfflineMasterInTheHost)
{
    constexpr double rate = 48000.0;
    const auto music = quorvel::test::makeMusic (static_cast<int> (rate * 4) + 77, rate);
    const auto demo = quorvel::offline::makeDemoMix (rate, 12.0);

    const auto folder = quorvel::test::makeFreshFolder ("quorvel-hosted-versus-offline");
    ASSERT_TRUE (folder.isDirectory());
    const auto stateFile = folder.getChildFile ("state.bin");
    const auto writeWav = [&] (const juce::String& name, const juce::AudioBuffer<float>& audio)
    {
        const auto file = folder.getChildFile (name);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 32, {}, 0));
        EXPECT_NE (writer, nullptr);
        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        return file;
    };
    const auto musicFile = writeWav ("music.wav", music), demoFile = writeWav ("demo.wav", demo);

    // A state made by the hosted plug-in itself, with settings away from the defaults.
    juce::MemoryBlock state;
    {
        auto instance = quorvel::test::instantiateQuorvel (rate, 512);
        ASSERT_NE (instance, nullptr);
        const std::pair<int, float> settings[] = { { 2, 0.7f }, { 3, 0.8f }, { 4, 0.75f }, { 6, 0.6f }, { 8, 0.3f }, { 10, 0.25f }, { 11, 0.4f } };
        for (const auto& [index, normalised] : settings)
            instance->getParameters()[index]->setValueNotifyingHost (normalised);

        // A host hands parameter changes to the processor with the next block it processes.
        instance->prepareToPlay (rate, 512);
        juce::AudioBuffer<float> silence (2, 512);
        silence.clear();
        juce::MidiBuffer midi;
        instance->processBlock (silence, midi);
        instance->releaseResources();
        instance->getStateInformation (state);
    }
    // The tool reads the plug-in's own block, as a host stores it inside its project.
    const auto pluginBlock = quorvel::test::pluginBlockFromHostState (state);
    ASSERT_GT (pluginBlock.getSize(), 9u);
    ASSERT_TRUE (stateFile.replaceWithData (pluginBlock.getData(), pluginBlock.getSize()));
    const auto givenCalibration = juce::AudioProcessor::getXmlFromBinary (pluginBlock.getData(), (int) pluginBlock.getSize())
                                      ->getDoubleAttribute ("calibration");

    struct Case
    {
        juce::String name, mode;
        const juce::AudioBuffer<float>& input;
        juce::File inFile;
        juce::StringArray settings;
        bool lowersTheWorkingCeiling;
    };
    // A dense mix made loud under a high ceiling: the limiters alone let the finest true-peak
    // reading over it, so the tool masters with a working ceiling under the user's, which its
    // state must carry.
    const Case cases[] = { { "section", "section", music, musicFile, {}, false },
                           { "integrated", "integrated", music, musicFile, {}, false },
                           { "integrated-loud", "integrated", demo, demoFile, { "--target", "-9", "--ceiling", "-0.3" }, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto& mode = c.mode;
        const auto& input = c.input;
        const auto& inFile = c.inFile;
        const auto outFile = folder.getChildFile (c.name + ".wav");
        const auto savedFile = folder.getChildFile (c.name + "-state.bin");

        std::vector<std::string> command { QUORVEL_MASTER_PROGRAM,
                                           inFile.getFullPathName().toStdString(),
                                           "-o",
                                           outFile.getFullPathName().toStdString(),
                                           "--no-analysis",
                                           "--state",
                                           stateFile.getFullPathName().toStdString(),
                                           "--loudness",
                                           mode.toStdString(),
                                           "--save-state",
                                           savedFile.getFullPathName().toStdString(),
                                           "--float",
                                           "--quiet" };
        for (const auto& setting : c.settings)
            command.push_back (setting.toStdString());
        const auto tool = quorvel::test::runChildProcess (command, std::chrono::minutes (5));
        ASSERT_TRUE (tool.exitedWith (0)) << "quorvel-master " << tool.describe() << "\n" << tool.output;

        juce::AudioBuffer<float> offline;
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (outFile), true));
            ASSERT_NE (reader, nullptr);
            offline.setSize (2, (int) reader->lengthInSamples);
            reader->read (&offline, 0, offline.getNumSamples(), 0, true, true);
        }
        ASSERT_EQ (offline.getNumSamples(), input.getNumSamples());

        juce::MemoryBlock saved;
        ASSERT_TRUE (savedFile.loadFileAsData (saved));
        const auto savedXml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (savedXml, nullptr);
        const auto savedCalibration = savedXml->getDoubleAttribute ("calibration");
        const auto savedCeiling = savedXml->getChildByAttribute ("id", "ceiling")->getDoubleAttribute ("value");
        EXPECT_NEAR (savedCeiling, c.settings.contains ("--ceiling") ? -0.3 : -1.0, 1.0e-6) << "the state keeps the user's ceiling";
        EXPECT_EQ (savedXml->getDoubleAttribute ("ceilingMargin") > 0.0, c.lowersTheWorkingCeiling);
        if (mode == "section")
            EXPECT_EQ (savedCalibration, givenCalibration);
        else
            EXPECT_GT (std::abs (savedCalibration - givenCalibration), 0.1) << "the search should have moved the calibration";

        // The same input through the VST3 in host-sized blocks, with the state the tool saved,
        // latency removed.
        auto instance = quorvel::test::instantiateQuorvel (rate, 512);
        ASSERT_NE (instance, nullptr);
        const auto hostState = quorvel::test::hostStateFromPluginBlock (saved);
        instance->setStateInformation (hostState.getData(), (int) hostState.getSize());
        int latency = 0;
        const auto hosted = quorvel::test::renderAligned (*instance, input, rate, 512, &latency);
        ASSERT_GT (latency, 0);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (offline.getSample (ch, i), hosted.getSample (ch, i)) << ch << " @ " << i;
    }

    folder.deleteRecursively();
}
