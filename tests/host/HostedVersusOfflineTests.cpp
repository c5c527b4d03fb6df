// The offline mastering program and the VST3 in a host must produce the same samples from the
// same input and saved state.

#include "HostedQuorvel.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
juce::AudioBuffer<float> makeMusic (int samples, double rate)
{
    juce::AudioBuffer<float> audio (2, samples);
    std::uint32_t seed = 12345;
    for (int i = 0; i < samples; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const float noise = static_cast<float> (seed >> 8) / 8388608.0f - 1.0f;
        const double t = i / rate;
        const float tone = static_cast<float> (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * t)
                                               * std::exp (-4.0 * std::fmod (t, 0.5)));
        audio.setSample (0, i, tone + 0.05f * noise);
        audio.setSample (1, i, 0.8f * tone - 0.04f * noise);
    }
    return audio;
}
} // namespace

TEST (HostedVersusOffline, OfflineRenderEqualsTheHostedPlugin)
{
    constexpr double rate = 48000.0;
    const auto input = makeMusic (static_cast<int> (rate * 4) + 77, rate);

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("quorvel-hosted-versus-offline", "", false);
    ASSERT_TRUE (folder.createDirectory());
    const auto inFile = folder.getChildFile ("in.wav");
    const auto outFile = folder.getChildFile ("out.wav");
    const auto stateFile = folder.getChildFile ("state.bin");

    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (inFile), rate, 2, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (input, 0, input.getNumSamples());
    }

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

    juce::ChildProcess tool;
    ASSERT_TRUE (tool.start (juce::StringArray { QUORVEL_MASTER_PROGRAM, inFile.getFullPathName(), "-o", outFile.getFullPathName(),
                                                 "--no-analysis", "--state", stateFile.getFullPathName(), "--float", "--quiet" }));
    const auto toolOutput = tool.readAllProcessOutput();
    tool.waitForProcessToFinish (60000);
    ASSERT_EQ (tool.getExitCode(), 0u) << toolOutput;

    juce::AudioBuffer<float> offline;
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (outFile), true));
        ASSERT_NE (reader, nullptr);
        offline.setSize (2, (int) reader->lengthInSamples);
        reader->read (&offline, 0, offline.getNumSamples(), 0, true, true);
    }
    ASSERT_EQ (offline.getNumSamples(), input.getNumSamples());

    // The same input through the VST3 in host-sized blocks, latency removed afterwards.
    auto instance = quorvel::test::instantiateQuorvel (rate, 512);
    ASSERT_NE (instance, nullptr);
    instance->setStateInformation (state.getData(), (int) state.getSize());
    const int latency = quorvel::test::prepareAndReadLatency (*instance, rate, 512);
    ASSERT_GT (latency, 0);
    const int total = input.getNumSamples() + latency;
    juce::AudioBuffer<float> hosted (2, total);
    hosted.clear();
    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += 512)
    {
        const int n = std::min (512, total - start);
        juce::AudioBuffer<float> block (2, n);
        block.clear();
        const int available = juce::jlimit (0, n, input.getNumSamples() - start);
        for (int ch = 0; ch < 2 && available > 0; ++ch)
            block.copyFrom (ch, 0, input, ch, start, available);
        instance->processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
            hosted.copyFrom (ch, start, block, ch, 0, n);
    }
    instance->releaseResources();

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (offline.getSample (ch, i), hosted.getSample (ch, i + latency)) << ch << " @ " << i;

    folder.deleteRecursively();
}
