// The audio thread's work on every host block: settings, requests, input cleaning, chunking,
// the chain, metering and the copy back in the host's sample type. Nothing on the block path
// allocates, locks or calls the system.

#include "dsp/MasteringEngine.h"

#include <cmath>

namespace quorvel
{
namespace
{
    // A prepare with the same channels and length skips setSize, so the buffer keeps its memory
    // and also whatever samples it held.
    void setSizeIfChanged (juce::AudioBuffer<float>& buffer, int channels, int samples)
    {
        if (buffer.getNumChannels() != channels || buffer.getNumSamples() != samples)
            buffer.setSize (channels, samples);
    }

    // The floor of 1.0e-9 keeps the logarithm away from zero: silence reads -180 dB instead of
    // -infinity, 1.0 reads 0 dB and 0.5 about -6.02 dB.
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

void MasteringEngine::prepare (double hostSampleRate, int maximumExpectedSamplesPerBlock, int hostChannels, const SettingsSnapshot& settings)
{
    sampleRate = acceptedSampleRate (hostSampleRate);
    numChannels = acceptedChannels (hostChannels);
    // This bounds the chunk, not the host's block: a host announcing 4096 samples gets chunks of
    // 1024 and processBlock loops four times, while one announcing 16 gets buffers of 32 that are
    // only partly filled.
    chunkSize = juce::jlimit (32, 1024, maximumExpectedSamplesPerBlock);

    setSizeIfChanged (workBuffer, numChannels, chunkSize);
    setSizeIfChanged (delayedDryBuffer, numChannels, chunkSize);
    setSizeIfChanged (dryBuffer, numChannels, chunkSize);

    capture.prepare (numChannels, sampleRate);

    chain.prepare (sampleRate, chunkSize, numChannels);
    chain.update (settings);

    inputMeter.prepare (numChannels, sampleRate, false);
    outputMeter.prepare (numChannels, sampleRate, true);
    // This has to follow chain.prepare, which settles both the look-ahead and the latency passed
    // here.
    pass.prepare (sampleRate, numChannels, getLimiterLookaheadSamples(), chain.latencySamples);

    // The interval is counted in samples, so publishing follows the audio and not the clock: 3840
    // samples at 48 kHz, 3528 at 44.1 kHz.
    publishInterval = juce::jmax (1, static_cast<int> (0.08 * sampleRate));
    publishCounter = 0;
    inputPeak = {};
    outputPeak = {};

    // The chain has just been reset by its own prepare, so a pending request is dropped. The meter
    // request is raised instead, so that the first block clears the meters and publishes the
    // cleared readings from the audio thread.
    chainResetRequested.store (false);
    meterResetRequested.store (true);

    scope.reset();
}

double MasteringEngine::acceptedSampleRate (double hostSampleRate) noexcept
{
    // The finite test comes first because a NaN fails both of jlimit's comparisons and would pass
    // through it. An infinite rate also becomes 48000, not the upper limit.
    return juce::jlimit (8000.0, 384000.0, std::isfinite (hostSampleRate) ? hostSampleRate : 48000.0);
}

int MasteringEngine::acceptedChannels (int hostChannels) noexcept
{
    return juce::jlimit (1, 2, hostChannels);
}

MeterReadings MasteringEngine::getReadings() const noexcept
{
    // The block count is read live and replaces the one in the record, so it moves with every
    // non-empty block, even between two publishes.
    auto readings = published.read();
    readings.blocksProcessed = blocksProcessed.load (std::memory_order_relaxed);
    return readings;
}

//==============================================================================
template <typename SampleType>
void MasteringEngine::processBlock (juce::AudioBuffer<SampleType>& buffer, const SettingsSnapshot& settings) noexcept
{
    // Flushes denormals to zero until the block returns; decaying filter tails would otherwise
    // slow the arithmetic down.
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
    if (const bool measuring = passesMeasured.load (std::memory_order_relaxed); measuring != measuringPasses)
    {
        // The audio thread's copy changes only here, so all chunks of a block agree on whether
        // passes are measured, even if another thread flips the atomic meanwhile.
        measuringPasses = measuring;
        pass.restart();
    }
    pass.follow (settings);

    // The exchange reads and clears the flag in one step, so a request posted just afterwards
    // stays set for the next block and is not lost.
    if (chainResetRequested.exchange (false))
        chain.reset();

    if (meterResetRequested.exchange (false))
        resetMeters();

    capture.handleAnalysisRequest (settings);

    const int channels = juce::jmin (numChannels, hostChannels);

    // With a chunk size of 256, a block of 1000 samples runs as 256, 256, 256 and 232. An empty
    // block skips the loop, but the settings and requests above have still been served.
    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const int n = juce::jmin (chunkSize, numSamples - start);
        takeChunkInput (buffer, channels, start, n);
        processChunk (n);
        giveChunkOutput (buffer, channels, start, n);
    }
}

template <typename SampleType>
void MasteringEngine::takeChunkInput (const juce::AudioBuffer<SampleType>& buffer, int channels, int start, int n) noexcept
{
    // The cleaned input into the work and dry buffers; a channel the host did not send is silence.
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
            // Each sample is cleaned once and stored twice: the chain overwrites the work copy in
            // place, while the dry copy stays as the input for the capture, the input meter and
            // the scope.
            const auto clean = cleanInput (static_cast<double> (in[k]));
            work[k] = clean;
            dry[k] = clean;
        }
    }
}

template <typename SampleType>
void MasteringEngine::giveChunkOutput (juce::AudioBuffer<SampleType>& buffer, int channels, int start, int n) noexcept
{
    for (int ch = 0; ch < channels; ++ch)
    {
        const auto* work = workBuffer.getReadPointer (ch);
        auto* out = buffer.getWritePointer (ch, start);
        for (int k = 0; k < n; ++k)
            out[k] = static_cast<SampleType> (work[k]);
    }
}

// The template's body is visible only in this file, so both sample types a host may use are
// instantiated here for callers that see just the header.
template void MasteringEngine::processBlock (juce::AudioBuffer<float>&, const SettingsSnapshot&) noexcept;
template void MasteringEngine::processBlock (juce::AudioBuffer<double>&, const SettingsSnapshot&) noexcept;

void MasteringEngine::processChunk (int numSamples) noexcept
{
    capture.captureBlock (dryBuffer, numSamples);

    const auto state = static_cast<AnalysisState> (capture.getState());
    // Asked before the chain runs, because playsPlainMaster describes the samples about to be
    // processed. When passes are not measured, pass.counts is not called at all.
    const bool counted = measuringPasses
        && pass.counts (dryBuffer.getArrayOfReadPointers(), numChannels, numSamples, chain.playsPlainMaster(),
                        state == AnalysisState::listening || state == AnalysisState::building);
    LimiterInputTap* tap = limiterTap != nullptr ? limiterTap : &pass.getLimiterModel();
    chain.process (workBuffer, delayedDryBuffer, numSamples, counted ? tap : nullptr, toneStore);

    // Where the pass's own output starts in this chunk (the chunk's length: nowhere).
    int passFrom = numSamples;
    // If outputLeftOut returns 100 for a chunk of 256, frames 100 to 255 go to the pass's meter;
    // 256 means none do. It is called even when pass loudness is not metered, and only its result
    // is overridden below.
    if (counted)
        passFrom = pass.outputLeftOut (numSamples);
    else
        pass.leaveOut();
    if (! passLoudnessMetered)
        passFrom = numSamples;
    feedMeters (numSamples, passFrom);
    if (measuringPasses)
        pass.publishWhenDue (numSamples);

    scope.push (dryBuffer, workBuffer, numChannels, numSamples);

    publishMetersWhenDue (numSamples);
}

//==============================================================================
// Loudness, peak and reduction meters after the chain has processed a chunk.
void MasteringEngine::feedMeters (int numSamples, int passFrom) noexcept
{
    const auto* const dry = dryBuffer.getArrayOfReadPointers();
    const auto* const out = workBuffer.getArrayOfReadPointers();
    if (! metersFed)
    {
        // Without the window's meters the pass's own meter is still fed, since a measured pass
        // does not depend on them.
        if (passFrom < numSamples)
        {
            const float* rest[2] = { out[0] + passFrom, numChannels > 1 ? out[1] + passFrom : nullptr };
            pass.getMeter().addFrames (rest, numSamples - passFrom);
        }
        return;
    }

    for (int ch = 0; ch < numChannels; ++ch)
    {
        // The peaks carry over from chunk to chunk until they are published, so a short peak early
        // in an interval still shows.
        float inPeak = inputPeak[(size_t) ch], outPeak = outputPeak[(size_t) ch];
        for (int k = 0; k < numSamples; ++k)
        {
            inPeak = std::max (inPeak, std::abs (dry[ch][k]));
            outPeak = std::max (outPeak, std::abs (out[ch][k]));
        }
        inputPeak[(size_t) ch] = inPeak;
        outputPeak[(size_t) ch] = outPeak;
    }

    // The meters' filters side by side; the pass's meter with them when the whole chunk is its.
    if (passFrom == 0)
        LoudnessMeter::addFramesSideBySide (inputMeter, dry, outputMeter, out, pass.getMeter(), out, numSamples);
    else
    {
        LoudnessMeter::addFramesSideBySide (inputMeter, dry, outputMeter, out, numSamples);
        if (passFrom < numSamples)
        {
            const float* rest[2] = { out[0] + passFrom, numChannels > 1 ? out[1] + passFrom : nullptr };
            pass.getMeter().addFrames (rest, numSamples - passFrom);
        }
    }
}

void MasteringEngine::publishMetersWhenDue (int numSamples) noexcept
{
    // Whole chunks are counted and the excess is dropped: with an interval of 3840 and chunks of
    // 1024, publishing happens after 4096 samples.
    publishCounter += numSamples;
    if (publishCounter < publishInterval)
        return;

    // In mono the second index is 0 as well, so both sides show the one channel.
    const size_t first = 0, second = static_cast<size_t> (juce::jmin (1, numChannels - 1));
    latest.inputPeakDb = { toDecibels (inputPeak[first]), toDecibels (inputPeak[second]) };
    latest.outputPeakDb = { toDecibels (outputPeak[first]), toDecibels (outputPeak[second]) };

    latest.inputMomentaryLufs = loudnessOrNone (inputMeter.getMomentaryLoudness());
    latest.outputMomentaryLufs = loudnessOrNone (outputMeter.getMomentaryLoudness());
    latest.outputIntegratedLufs = loudnessOrNone (outputMeter.getIntegratedLoudness());

    float largest = 0.0f;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const double peak = outputMeter.getTruePeak (ch);
        largest = std::max (largest, static_cast<float> (std::isfinite (peak) ? peak : 0.0));
    }
    latest.maxTruePeakDb = toDecibels (largest);

    // These are the values the chain left after the latest chunk, not a maximum over the interval
    // as the peaks are.
    latest.compressorReductionDb = chain.compressorReductionDb;
    latest.limiterReductionDb = chain.limiterReductionDb;
    latest.deesserReductionDb = chain.deesserReductionDb;
    published.publish (latest);

    inputPeak = {};
    outputPeak = {};
    publishCounter = 0;
}

// Runs on the audio thread at the start of a block, before its first chunk, and publishes at once
// so that readers need not wait an interval to see the loudness cleared.
void MasteringEngine::resetMeters() noexcept
{
    inputMeter.reset();
    outputMeter.reset();

    inputPeak = {};
    outputPeak = {};
    publishCounter = 0;
    latest.inputMomentaryLufs = -100.0f;
    latest.outputMomentaryLufs = -100.0f;
    latest.outputIntegratedLufs = -100.0f;
    latest.maxTruePeakDb = -100.0f;
    published.publish (latest);
}
} // namespace quorvel
