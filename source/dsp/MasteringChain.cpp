#include "dsp/MasteringChain.h"

namespace quorvel
{
void MasteringChain::prepare (double newSampleRate, int, int newNumChannels)
{
    sampleRate = newSampleRate;
    numChannels = newNumChannels;
    latencySamples = 0;
    reset();
}

void MasteringChain::reset()
{
    compressorReductionDb = limiterReductionDb = deesserReductionDb = 0.0f;
}

void MasteringChain::update (const SettingsSnapshot& newSettings)
{
    settings = newSettings;
}

void MasteringChain::processToneAndDynamics (juce::AudioBuffer<float>&, int) {}

void MasteringChain::process (juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>& delayedDry, int numSamples)
{
    for (int ch = 0; ch < juce::jmin (numChannels, buffer.getNumChannels(), delayedDry.getNumChannels()); ++ch)
        delayedDry.copyFrom (ch, 0, buffer, ch, 0, numSamples);
}
} // namespace quorvel
