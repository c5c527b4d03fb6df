#pragma once

#include "support/TestSignals.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

namespace quorvel::test
{
/** What JUCE's VST3 hosting is given for a built plug-in library (Contents/<arch>/<library> inside
    the bundle): the bundle folder, three levels up, as a DAW's scan finds it; on Windows the library
    itself, the only form JUCE 7.0.5's Windows hosting accepts. */
inline juce::String hostingPathOf (const juce::File& binary)
{
#if JUCE_WINDOWS
    return binary.getFullPathName();
#else
    return binary.getParentDirectory().getParentDirectory().getParentDirectory().getFullPathName();
#endif
}

/** What a host's scan of the plug-in finds. */
inline juce::OwnedArray<juce::PluginDescription> scanPlugin (const juce::File& binary)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, hostingPathOf (binary));
    return found;
}

/** A new instance of the plug-in, as a host creates it; nullptr when it cannot be loaded. */
inline std::unique_ptr<juce::AudioPluginInstance> instantiatePlugin (const juce::File& binary, double sampleRate = 48000.0, int blockSize = 512)
{
    const auto found = scanPlugin (binary);
    if (found.isEmpty())
        return {};

    juce::VST3PluginFormat format;
    juce::String error;
    return format.createInstanceFromDescription (*found.getFirst(), sampleRate, blockSize, error);
}

/** The name and the default text of each of the fifteen parameters, in host-index order. */
struct ExpectedParameter
{
    const char* name;
    const char* defaultText;
};
inline constexpr ExpectedParameter expectedParameters[] = {
    { "Input trim", "0.0" },
    { "Mastering amount", "100.0" },
    { "Dynamics", "25.0" },
    { "Stereo width", "100.0" },
    { "Target loudness", "-14.0" },
    { "Output ceiling", "-1.0" },
    { "Bass", "0.0" },
    { "Mids", "0.0" },
    { "Treble", "0.0" },
    { "Presence", "0.0" },
    { "De-esser", "0.0" },
    { "High pass", "20" },
    { "Character", "Balanced" },
    { "Gain match", "Off" },
    { "Bypass", "Off" },
};

#ifdef QUORVEL_VST3_BINARY
/** The library inside the bundle this build made, and the bundle folder. */
inline juce::File pluginBinary()
{
    return juce::File (QUORVEL_VST3_BINARY);
}

inline juce::String bundlePath()
{
    return pluginBinary().getParentDirectory().getParentDirectory().getParentDirectory().getFullPathName();
}

inline juce::OwnedArray<juce::PluginDescription> scanBundle()
{
    return scanPlugin (pluginBinary());
}

inline std::unique_ptr<juce::AudioPluginInstance> instantiateQuorvel (double sampleRate = 48000.0, int blockSize = 512)
{
    return instantiatePlugin (pluginBinary(), sampleRate, blockSize);
}
#endif
} // namespace quorvel::test

namespace quorvel::test
{
/** JUCE's VST3 hosting saves a plug-in as XML holding the component's and the controller's
    state in base64. The component's state is the plug-in's own saved block (followed by the
    wrapper's private data, which readers of the block ignore). */
inline juce::MemoryBlock pluginBlockFromHostState (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock block;
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (const auto* component = xml->getChildByName ("IComponent"))
            block.fromBase64Encoding (component->getAllSubText());
    return block;
}

/** The host-side wrapping of a plug-in's own saved block, as JUCE's VST3 hosting restores it. */
inline juce::MemoryBlock hostStateFromPluginBlock (const juce::MemoryBlock& pluginBlock)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (pluginBlock.toBase64Encoding());
    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (state, hostState);
    return hostState;
}
} // namespace quorvel::test

namespace quorvel::test
{
/** Prepares a hosted instance and returns the latency it reports. The plug-in learns its
    latency when it is activated, after the host has asked for it; the change reaches the host
    as an asynchronous restart on the message thread, so the loop runs briefly first. */
inline int prepareAndReadLatency (juce::AudioPluginInstance& instance, double sampleRate, int blockSize)
{
    instance.prepareToPlay (sampleRate, blockSize);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    return instance.getLatencySamples();
}

/** The input through a plug-in instance in host-sized blocks, followed by silence for the latency,
    and the latency removed: the output aligned with the input. Prepares and releases the instance;
    the latency it reported goes to latencyOut. */
inline juce::AudioBuffer<float> renderAligned (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input, double rate, int blockSize,
                                               int* latencyOut = nullptr)
{
    const int latency = prepareAndReadLatency (instance, rate, blockSize);
    const int channels = input.getNumChannels();
    const int total = input.getNumSamples() + latency;
    juce::AudioBuffer<float> output (channels, total);
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += blockSize)
    {
        const int n = std::min (blockSize, total - start);
        block.setSize (channels, n, false, false, true);
        block.clear();
        const int available = juce::jlimit (0, n, input.getNumSamples() - start);
        for (int ch = 0; ch < channels && available > 0; ++ch)
            block.copyFrom (ch, 0, input, ch, start, available);
        instance.processBlock (block, midi);
        for (int ch = 0; ch < channels; ++ch)
            output.copyFrom (ch, start, block, ch, 0, n);
    }
    instance.releaseResources();

    juce::AudioBuffer<float> aligned (channels, input.getNumSamples());
    for (int ch = 0; ch < channels; ++ch)
        aligned.copyFrom (ch, 0, output, ch, latency, input.getNumSamples());
    if (latencyOut != nullptr)
        *latencyOut = latency;
    return aligned;
}
} // namespace quorvel::test
