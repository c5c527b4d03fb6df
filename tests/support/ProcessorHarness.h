#pragma once

#include "shell/QuorvelProcessor.h"
#include "support/TestSignals.h"

#include <functional>
#include <memory>
#include <random>

namespace quorvel::test
{
/** A processor as a host would hold it: a chosen bus layout, prepared, fed in host blocks. */
class ProcessorHarness
{
public:
    explicit ProcessorHarness (int channels = 2, double sampleRate = 48000.0, int maxBlock = 512)
        : processor (std::make_unique<QuorvelProcessor>())
    {
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        processor->setBusesLayout (layout);
        processor->setRateAndBufferSizeDetails (sampleRate, maxBlock);
        processor->prepareToPlay (sampleRate, maxBlock);
    }

    QuorvelProcessor& operator*() { return *processor; }
    QuorvelProcessor* operator->() { return processor.get(); }

    /** Sets a parameter to a real-world value through the host-facing path. */
    void set (const char* id, float value)
    {
        auto* p = processor->getParameterTree().getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    /** Processes a whole buffer in place, cut into host blocks of the given size. */
    template <typename SampleType>
    void process (juce::AudioBuffer<SampleType>& buffer, int blockSize, bool bypassed = false)
    {
        processWith (
            buffer, [blockSize] (int) { return blockSize; }, bypassed);
    }

    /** Processes a whole buffer in place in host blocks whose sizes come from `nextSize`. */
    template <typename SampleType>
    void processWith (juce::AudioBuffer<SampleType>& buffer, const std::function<int (int)>& nextSize, bool bypassed = false)
    {
        juce::MidiBuffer midi;
        int index = 0;
        for (int start = 0; start < buffer.getNumSamples(); ++index)
        {
            const int n = juce::jmin (nextSize (index), buffer.getNumSamples() - start);
            juce::AudioBuffer<SampleType> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
            if (bypassed)
                processor->processBlockBypassed (view, midi);
            else
                processor->processBlock (view, midi);
            start += n;
        }
    }

    std::unique_ptr<QuorvelProcessor> processor;
};

} // namespace quorvel::test

namespace quorvel::test
{
/** How long a test waits for something that takes no fixed time (a build on the low-priority
    analysis thread, on a loaded machine) before it calls it a hang. */
inline constexpr int hangTimeoutMs = 120000;

/** Runs the message loop (this thread is the message thread) until `done` or the timeout. */
inline bool pumpMessagesUntil (const std::function<bool()>& done, int timeoutMs = hangTimeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

/** Waits (without running the message loop) until `done` or the timeout. */
inline bool waitUntil (const std::function<bool()>& done, int timeoutMs = hangTimeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep (5);
    }
    return true;
}

/** Counts the change gestures and value changes the host would see from the parameters. */
class ParameterGestureRecorder : private juce::AudioProcessorParameter::Listener
{
public:
    explicit ParameterGestureRecorder (juce::AudioProcessor& p)
        : processor (p)
    {
        for (auto* param : processor.getParameters())
            param->addListener (this);
    }

    ~ParameterGestureRecorder() override
    {
        for (auto* param : processor.getParameters())
            param->removeListener (this);
    }

    int begins = 0, ends = 0;
    juce::StringArray changedIds;

private:
    void parameterValueChanged (int index, float) override
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index])->getParameterID();
        changedIds.addIfNotAlreadyThere (id);
    }

    void parameterGestureChanged (int, bool starting) override { (starting ? begins : ends)++; }

    juce::AudioProcessor& processor;
};
} // namespace quorvel::test
