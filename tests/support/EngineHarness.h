#pragma once

#include "dsp/MasteringEngine.h"
#include "support/TestSignals.h"

#include <functional>
#include <memory>

namespace quorvel::test
{
/** The audio engine on its own, as a shell drives it: prepared, then fed host blocks with each
    block's settings. */
class EngineHarness
{
public:
    explicit EngineHarness (int channels = 2, double sampleRate = 48000.0, int maxBlock = 512, const SettingsSnapshot& initialSettings = {})
        : engine (std::make_unique<MasteringEngine>()),
          settings (initialSettings)
    {
        engine->prepare (sampleRate, maxBlock, channels, settings);
    }

    MasteringEngine& operator*() { return *engine; }
    MasteringEngine* operator->() { return engine.get(); }

    /** Processes a whole buffer in place, cut into host blocks whose sizes come from `nextSize`. */
    template <typename SampleType>
    void processWith (juce::AudioBuffer<SampleType>& buffer, const std::function<int (int)>& nextSize)
    {
        int index = 0;
        for (int start = 0; start < buffer.getNumSamples(); ++index)
        {
            const int n = juce::jmin (nextSize (index), buffer.getNumSamples() - start);
            juce::AudioBuffer<SampleType> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
            engine->processBlock (view, settings);
            start += n;
        }
    }

    template <typename SampleType>
    void process (juce::AudioBuffer<SampleType>& buffer, int blockSize)
    {
        processWith (buffer, [blockSize] (int) { return blockSize; });
    }

    std::unique_ptr<MasteringEngine> engine; // large (its scope storage): on the heap
    SettingsSnapshot settings;               // what every block is given
};
} // namespace quorvel::test
