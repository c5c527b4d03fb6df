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

    // The library reports -inf for silence and errors through its return code: both read as "no value".
    template <typename Query>
    float loudnessOrNone (ebur128_state* meter, Query query) noexcept
    {
        if (meter == nullptr)
            return -100.0f;

        double value = 0.0;
        if (query (meter, &value) != EBUR128_SUCCESS || ! std::isfinite (value))
            return -100.0f;

        return static_cast<float> (value);
    }
} // namespace

void QuorvelProcessor::feedMeters (int numSamples) noexcept
{
    // Every frame the meters read is written below, so the arrays need no clearing first.
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto* in = dryBuffer.getReadPointer (ch);
        const auto* out = workBuffer.getReadPointer (ch);
        float inPeak = inputPeak[(size_t) ch], outPeak = outputPeak[(size_t) ch];

        for (int k = 0; k < numSamples; ++k)
        {
            const auto index = static_cast<size_t> (k * numChannels + ch);
            inputFrames[index] = in[k];
            outputFrames[index] = out[k];
            inPeak = std::max (inPeak, std::abs (in[k]));
            outPeak = std::max (outPeak, std::abs (out[k]));
        }

        inputPeak[(size_t) ch] = inPeak;
        outputPeak[(size_t) ch] = outPeak;
    }

    if (auto* meter = inputMeter.get())
        ebur128_add_frames_float (meter, inputFrames.data(), static_cast<size_t> (numSamples));

    if (auto* meter = outputMeter.get())
        ebur128_add_frames_float (meter, outputFrames.data(), static_cast<size_t> (numSamples));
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

    inputMomentaryLufs.exchange (loudnessOrNone (inputMeter.get(), ebur128_loudness_momentary));
    outputMomentaryLufs.exchange (loudnessOrNone (outputMeter.get(), ebur128_loudness_momentary));
    outputIntegratedLufs.exchange (loudnessOrNone (outputMeter.get(), ebur128_loudness_global));

    float largest = 0.0f;
    if (auto* meter = outputMeter.get())
    {
        for (unsigned int ch = 0; ch < static_cast<unsigned int> (numChannels); ++ch)
        {
            double peak = 0.0;
            if (ebur128_true_peak (meter, ch, &peak) != EBUR128_SUCCESS || ! std::isfinite (peak))
                peak = 0.0;
            largest = std::max (largest, static_cast<float> (peak));
        }
    }
    maxTruePeakDb.exchange (toDecibels (largest));

    compressorReductionDb.exchange (chain.compressorReductionDb);
    limiterReductionDb.exchange (chain.limiterReductionDb);
    deesserReductionDb.exchange (chain.deesserReductionDb);

    inputPeak = {};
    outputPeak = {};
    publishCounter = 0;
}

bool QuorvelProcessor::resetMeters() noexcept
{
    if (! inputMeter.canRestart() || ! outputMeter.canRestart())
        return false;

    inputMeter.restart();
    outputMeter.restart();

    inputPeak = {};
    outputPeak = {};
    publishCounter = 0;
    inputMomentaryLufs.exchange (-100.0f);
    outputMomentaryLufs.exchange (-100.0f);
    outputIntegratedLufs.exchange (-100.0f);
    maxTruePeakDb.exchange (-100.0f);
    return true;
}
} // namespace quorvel
