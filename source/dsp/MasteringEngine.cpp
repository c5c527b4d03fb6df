// The audio thread's work on every host block: settings, requests, input cleaning, chunking,
// the chain, metering and the copy back in the host's sample type. Nothing on the block path
// allocates, locks or calls the system.

#include "dsp/MasteringEngine.h"

#include <cmath>

namespace quorvel
{
namespace
{
    void setSizeIfChanged (juce::AudioBuffer<float>& buffer, int channels, int samples)
    {
        if (buffer.getNumChannels() != channels || buffer.getNumSamples() != samples)
            buffer.setSize (channels, samples);
    }

    float toDecibels (float magnitude) noexcept
    {
        return 20.0f * std::log10 (std::max (1.0e-9f, magnitude));
    }

    // Silence (and a meter that measured nothing yet) reads -infinity: published as "no value".
    float loudnessOrNone (double value) noexcept
    {
        return std::isfinite (value) ? static_cast<float> (value) : -100.0f;
    }
} // namespace

void MasteringEngine::prepare (double hostSampleRate, int maximumExpectedSamplesPerBlock, int hostChannels,
                               const SettingsSnapshot& settings)
{
    sampleRate = juce::jlimit (8000.0, 384000.0, std::isfinite (hostSampleRate) ? hostSampleRate : 48000.0);
    numChannels = juce::jlimit (1, 2, hostChannels);
    chunkSize = juce::jlimit (32, 1024, maximumExpectedSamplesPerBlock);

    setSizeIfChanged (workBuffer, numChannels, chunkSize);
    setSizeIfChanged (delayedDryBuffer, numChannels, chunkSize);
    setSizeIfChanged (dryBuffer, numChannels, chunkSize);

    capture.prepare (numChannels, sampleRate);

    chain.prepare (sampleRate, chunkSize, numChannels);
    chain.update (settings);

    inputMeter.prepare (numChannels, sampleRate, false);
    outputMeter.prepare (numChannels, sampleRate, true);

    publishInterval = juce::jmax (1, static_cast<int> (0.08 * sampleRate));
    publishCounter = 0;
    inputPeak = {};
    outputPeak = {};

    chainResetRequested.store (false);
    meterResetRequested.store (true);

    scopeFifo.reset();
}

//==============================================================================
template <typename SampleType>
void MasteringEngine::processBlock (juce::AudioBuffer<SampleType>& buffer, const SettingsSnapshot& settings) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    const int hostChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    if (numSamples > 0) // a host's empty calls (parameter flushes) are not audio
        blocksProcessed.fetch_add (1, std::memory_order_relaxed);

    if (! buffer.hasBeenCleared())
        for (int ch = numChannels; ch < hostChannels; ++ch)
            if (buffer.getWritePointer (ch) != nullptr)
                buffer.clear (ch, 0, numSamples);

    chain.update (settings);

    if (chainResetRequested.exchange (false))
        chain.reset();

    if (meterResetRequested.exchange (false))
        resetMeters();

    capture.handleAnalysisRequest (settings);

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

template void MasteringEngine::processBlock (juce::AudioBuffer<float>&, const SettingsSnapshot&) noexcept;
template void MasteringEngine::processBlock (juce::AudioBuffer<double>&, const SettingsSnapshot&) noexcept;

void MasteringEngine::processChunk (int numSamples) noexcept
{
    capture.captureBlock (dryBuffer, numSamples);
    chain.process (workBuffer, delayedDryBuffer, numSamples);
    feedMeters (numSamples);

    if (editorActive.load())
        pushScopeFrames (numSamples);

    publishMetersWhenDue (numSamples);
}

//==============================================================================
// Loudness, peak and reduction meters, and the scope frames for the window, after the chain has
// processed a chunk.
void MasteringEngine::feedMeters (int numSamples) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto* in = dryBuffer.getReadPointer (ch);
        const auto* out = workBuffer.getReadPointer (ch);
        float inPeak = inputPeak[(size_t) ch], outPeak = outputPeak[(size_t) ch];

        for (int k = 0; k < numSamples; ++k)
        {
            inPeak = std::max (inPeak, std::abs (in[k]));
            outPeak = std::max (outPeak, std::abs (out[k]));
        }

        inputPeak[(size_t) ch] = inPeak;
        outputPeak[(size_t) ch] = outPeak;
    }

    inputMeter.addFrames (dryBuffer.getArrayOfReadPointers(), numSamples);
    outputMeter.addFrames (workBuffer.getArrayOfReadPointers(), numSamples);
}

void MasteringEngine::pushScopeFrames (int numSamples) noexcept
{
    int start1, size1, start2, size2;
    scopeFifo.prepareToWrite (numSamples, start1, size1, start2, size2);

    const int last = numChannels - 1;
    const auto* inFirst = dryBuffer.getReadPointer (0);
    const auto* inLast = dryBuffer.getReadPointer (last);
    const auto* outFirst = workBuffer.getReadPointer (0);
    const auto* outLast = workBuffer.getReadPointer (last);

    const auto write = [&] (int storageStart, int count, int sampleOffset)
    {
        for (int i = 0; i < count; ++i)
        {
            const int k = sampleOffset + i;
            scopeData[(size_t) (storageStart + i)] = { inFirst[k], inLast[k], outFirst[k], outLast[k] };
        }
    };

    write (start1, size1, 0);
    write (start2, size2, size1);
    scopeFifo.finishedWrite (size1 + size2);
}

void MasteringEngine::publishMetersWhenDue (int numSamples) noexcept
{
    publishCounter += numSamples;
    if (publishCounter < publishInterval)
        return;

    const size_t first = 0, second = static_cast<size_t> (juce::jmin (1, numChannels - 1));
    inputPeakDb[0].exchange (toDecibels (inputPeak[first]));
    outputPeakDb[0].exchange (toDecibels (outputPeak[first]));
    inputPeakDb[1].exchange (toDecibels (inputPeak[second]));
    outputPeakDb[1].exchange (toDecibels (outputPeak[second]));

    inputMomentaryLufs.exchange (loudnessOrNone (inputMeter.getMomentaryLoudness()));
    outputMomentaryLufs.exchange (loudnessOrNone (outputMeter.getMomentaryLoudness()));
    outputIntegratedLufs.exchange (loudnessOrNone (outputMeter.getIntegratedLoudness()));

    float largest = 0.0f;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const double peak = outputMeter.getTruePeak (ch);
        largest = std::max (largest, static_cast<float> (std::isfinite (peak) ? peak : 0.0));
    }
    maxTruePeakDb.exchange (toDecibels (largest));

    compressorReductionDb.exchange (chain.compressorReductionDb);
    limiterReductionDb.exchange (chain.limiterReductionDb);
    deesserReductionDb.exchange (chain.deesserReductionDb);

    inputPeak = {};
    outputPeak = {};
    publishCounter = 0;
}

void MasteringEngine::resetMeters() noexcept
{
    inputMeter.reset();
    outputMeter.reset();

    inputPeak = {};
    outputPeak = {};
    publishCounter = 0;
    inputMomentaryLufs.exchange (-100.0f);
    outputMomentaryLufs.exchange (-100.0f);
    outputIntegratedLufs.exchange (-100.0f);
    maxTruePeakDb.exchange (-100.0f);
}
} // namespace quorvel
