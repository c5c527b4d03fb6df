#pragma once

#include "shell/SettingsSnapshot.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace quorvel
{
/** The mastering signal chain. Until the processing stages exist the chain is a pure pass-through
    with no latency; the interface is the one the processor and the analysis drive. */
class MasteringChain
{
public:
    MasteringChain() = default;

    void prepare (double newSampleRate, int maxBlockSize, int newNumChannels);
    void reset();
    void update (const SettingsSnapshot& newSettings);
    void processToneAndDynamics (juce::AudioBuffer<float>& buffer, int numSamples);
    void process (juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>& delayedDry, int numSamples);

    float compressorReductionDb = 0.0f;
    float limiterReductionDb = 0.0f;
    float deesserReductionDb = 0.0f;

    int latencySamples = 0;

private:
    SettingsSnapshot settings;
    double sampleRate = 48000.0;
    int numChannels = 2;
};
} // namespace quorvel
