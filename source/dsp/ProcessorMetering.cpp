// Loudness, peak and reduction meters of the processor, and the scope frames for the window.
// All of it runs on the audio thread after the chain has processed a chunk.

#include "shell/QuorvelProcessor.h"

#include <cmath>

namespace quorvel
{
namespace
{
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

void QuorvelProcessor::feedMeters (int numSamples) noexcept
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

void QuorvelProcessor::pushScopeFrames (int numSamples) noexcept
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

void QuorvelProcessor::publishMetersWhenDue (int numSamples) noexcept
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

void QuorvelProcessor::resetMeters() noexcept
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
