#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace quorvel::test
{
/** The library inside the built bundle, and the bundle folder three levels up (Contents/<arch>/<library>). */
inline juce::File pluginBinary()
{
    return juce::File (QUORVEL_VST3_BINARY);
}

inline juce::String bundlePath()
{
    return pluginBinary().getParentDirectory().getParentDirectory().getParentDirectory().getFullPathName();
}

/** What a host's scan of the bundle finds. */
inline juce::OwnedArray<juce::PluginDescription> scanBundle()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundlePath());
    return found;
}

/** A new instance of the bundle's plug-in, as a host creates it; nullptr when it cannot be loaded. */
inline std::unique_ptr<juce::AudioPluginInstance> instantiateQuorvel (double sampleRate = 48000.0, int blockSize = 512)
{
    const auto found = scanBundle();
    if (found.isEmpty())
        return {};

    juce::VST3PluginFormat format;
    juce::String error;
    return format.createInstanceFromDescription (*found.getFirst(), sampleRate, blockSize, error);
}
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
} // namespace quorvel::test
