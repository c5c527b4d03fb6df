// The audio thread's work on every host block: settings, requests, input cleaning, chunking,
// the chain, metering and the copy back in the host's sample type. Nothing here allocates,
// locks or calls the system.

#include "shell/QuorvelProcessor.h"

#include <cmath>

namespace quorvel
{
void QuorvelProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processBlockInternal (buffer, false);
}

void QuorvelProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    processBlockInternal (buffer, false);
}

void QuorvelProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processBlockInternal (buffer, true);
}

void QuorvelProcessor::processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    processBlockInternal (buffer, true);
}

template <typename SampleType>
void QuorvelProcessor::processBlockInternal (juce::AudioBuffer<SampleType>& buffer, bool forceBypass)
{
    juce::ScopedNoDenormals noDenormals;

    if (! prepared.load())
        return;

    const int hostChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    if (! buffer.hasBeenCleared())
        for (int ch = numChannels; ch < hostChannels; ++ch)
            if (buffer.getWritePointer (ch) != nullptr)
                buffer.clear (ch, 0, numSamples);

    auto settings = snapshotSettings();
    if (forceBypass)
        settings.bypass = true;

    chain.update (settings);

    if (chainResetRequested.exchange (false))
        chain.reset();

    if (meterResetRequested.exchange (false))
        resetMeters();

    handleAnalysisRequest (settings);

    const int channels = juce::jmin (numChannels, hostChannels);

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const int n = juce::jmin (chunkSize, numSamples - start);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* work = workBuffer.getWritePointer (ch);
            auto* dry = dryBuffer.getWritePointer (ch);
            const SampleType* in = ch < channels ? buffer.getReadPointer (ch, start) : nullptr;

            if (in == nullptr)
            {
                juce::FloatVectorOperations::clear (work, n);
                juce::FloatVectorOperations::clear (dry, n);
                continue;
            }

            for (int k = 0; k < n; ++k)
            {
                const auto x = static_cast<double> (in[k]);
                const auto clean = static_cast<float> (std::isfinite (x) ? juce::jlimit (-32.0, 32.0, x) : 0.0);
                work[k] = clean;
                dry[k] = clean;
            }
        }

        processChunk (n);

        for (int ch = 0; ch < channels; ++ch)
        {
            const auto* work = workBuffer.getReadPointer (ch);
            auto* out = buffer.getWritePointer (ch, start);
            for (int k = 0; k < n; ++k)
                out[k] = static_cast<SampleType> (work[k]);
        }
    }
}

template void QuorvelProcessor::processBlockInternal (juce::AudioBuffer<float>&, bool);
template void QuorvelProcessor::processBlockInternal (juce::AudioBuffer<double>&, bool);

void QuorvelProcessor::processChunk (int numSamples)
{
    captureBlock (numSamples);
    chain.process (workBuffer, delayedDryBuffer, numSamples);
    feedMeters (numSamples);

    if (editorActive.load())
        pushScopeFrames (numSamples);

    publishMetersWhenDue (numSamples);
}
} // namespace quorvel
