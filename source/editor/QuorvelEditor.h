#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace quorvel
{
class QuorvelProcessor;

/** The plug-in window. */
class QuorvelEditor : public juce::AudioProcessorEditor
{
public:
    explicit QuorvelEditor (QuorvelProcessor& processor);
    ~QuorvelEditor() override;

    void paint (juce::Graphics& g) override;

private:
    QuorvelProcessor& processorRef;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvelEditor)
};
} // namespace quorvel
