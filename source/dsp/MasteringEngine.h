#pragma once

#include "dsp/AnalysisCapture.h"
#include "dsp/LoudnessMeter.h"
#include "dsp/MasteringChain.h"
#include "dsp/MeterReadings.h"
#include "dsp/PassMeasurement.h"
#include "dsp/PublishedRecord.h"
#include "dsp/ScopeFrames.h"
#include "dsp/SettingsSnapshot.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace quorvel
{
/** The audio thread's work on every host block: the requests posted for it, input cleaning,
    chunking, the chain, the meters and the values they publish, the scope frames for the window,
    the capture for an analysis, and the copy back in the host's sample type.

    It owns the chain, the loudness meters, the published readings, the scope frames and the
    capture hand-off, and knows nothing of the plug-in framework's processor: a shell prepares it
    and hands it each block with that block's settings. Nothing on the block path allocates,
    locks or calls the system.

    Threads: `prepare` while no block runs; `processBlock` on the audio thread; the requests and
    the capture's message-thread side from any thread; the readings and the scope frames are the
    window's, through their doors below. */
class MasteringEngine
{
public:
    /** Sizes everything for the host's rate, largest block and channel count, each limited to what
        the engine accepts (8 to 384 kHz; chunks of 32 to 1024 samples; 1 or 2 channels); primes the
        chain with `settings`, makes fresh meters (restarted at the first block), empties the scope
        FIFO and returns the capture to idle. May allocate. */
    void prepare (double hostSampleRate, int maximumExpectedSamplesPerBlock, int hostChannels, const SettingsSnapshot& settings);

    /** The rate and channel count prepare settles on for what a host asks. */
    static double acceptedSampleRate (double hostSampleRate) noexcept;
    static int acceptedChannels (int hostChannels) noexcept;

    /** What a host's input sample becomes on its way into the block path (not a number or
        infinite: 0; the rest within +-32): what the capture and the chain see. */
    static float cleanInput (double sample) noexcept
    {
        return static_cast<float> (std::isfinite (sample) ? (sample < -32.0 ? -32.0 : (sample > 32.0 ? 32.0 : sample)) : 0.0);
    }

    /** One host block, processed in place with `settings`: in chunks of at most the chunk size,
        the cleaned input (non-finite samples 0, the rest within +-32) runs through the capture,
        the chain and the meters. Channels beyond the prepared ones are cleared. */
    template <typename SampleType>
    void processBlock (juce::AudioBuffer<SampleType>& buffer, const SettingsSnapshot& settings) noexcept;

    //==============================================================================
    // Requests to the audio thread, served at the start of its next block.
    void requestMeterReset() noexcept { meterResetRequested.exchange (true); }
    bool isMeterResetPending() const noexcept { return meterResetRequested.load(); }
    void requestChainReset() noexcept { chainResetRequested.exchange (true); }

    //==============================================================================
    // What prepare settled on.
    double getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return numChannels; }
    int getChunkSize() const noexcept { return chunkSize; }
    int getLatencySamples() const noexcept { return chain.latencySamples; }

    //==============================================================================
    // The doors to the other threads.

    /** What the meters read, published every 0.08 s of audio as one record (any thread). */
    MeterReadings getReadings() const noexcept;

    /** The frames for the window's spectrum. */
    ScopeFrames& getScope() noexcept { return scope; }

    /** The master as it would be exported, measured over the host's pass (any thread). */
    PassReadings getPassReadings() const noexcept { return pass.read(); }

    /** Whether passes are measured at all (only a master MATCH can correct needs them); a
        change starts the measurement again at the next block. Any thread. */
    void setPassesMeasured (bool shouldMeasure) noexcept { passesMeasured.store (shouldMeasure); }

    /** Whether a measured pass's loudness is metered too, or only its model of the limiters (a
        render that measures its written file itself needs no more). Call before the first block. */
    void setPassLoudnessMetered (bool shouldMeter) noexcept { passLoudnessMetered = shouldMeter; }

    /** What enters the limiters during a measured pass goes to `tap` instead of the pass's own
        model of the limiters (whose lanes then stay empty): a caller that models them elsewhere,
        on another thread say. Null: the pass's own. Call before the first block. */
    void setLimiterInputTap (LimiterInputTap* tap) noexcept { limiterTap = tap; }
    /** The chain's tone and dynamics stages keep their output in `store`, or take it from there
        when it replays (see ToneStageStore). Null: they work it. Call before the first block. */
    void setToneStageStore (ToneStageStore* store) noexcept { toneStore = store; }

    /** The oversampled limiter's look-ahead in samples at the rate, as a model of it needs it. */
    int getLimiterLookaheadSamples() const noexcept { return (chain.getLookaheadSamples() + 3) / 4; }

    /** Whether the loudness and peak meters are fed (a window reads them; a render that nobody
        watches need not); the reduction readings are published either way. Call before the first
        block. The output is the same. */
    void setMetersFed (bool shouldFeed) noexcept { metersFed = shouldFeed; }

    /** The capture of the input for an analysis, and the analysis state. */
    AnalysisCapture& getCapture() noexcept { return capture; }
    const AnalysisCapture& getCapture() const noexcept { return capture; }

private:
    template <typename SampleType>
    void takeChunkInput (const juce::AudioBuffer<SampleType>& buffer, int channels, int start, int numSamples) noexcept;
    template <typename SampleType>
    void giveChunkOutput (juce::AudioBuffer<SampleType>& buffer, int channels, int start, int numSamples) noexcept;
    void processChunk (int numSamples) noexcept;
    void feedMeters (int numSamples, int passFrom) noexcept; // and the pass's meter from `passFrom` on
    void publishMetersWhenDue (int numSamples) noexcept;
    void resetMeters() noexcept;

    AnalysisCapture capture;
    ScopeFrames scope;
    PublishedRecord<MeterReadings> published;
    MeterReadings latest; // the audio thread's copy of what it last published
    std::atomic<std::uint32_t> blocksProcessed { 0 };

    MasteringChain chain;
    LoudnessMeter inputMeter;
    LoudnessMeter outputMeter;
    PassMeasurement pass;

    juce::AudioBuffer<float> workBuffer, delayedDryBuffer, dryBuffer;

    int chunkSize = 256;
    int numChannels = 2;
    int publishCounter = 0;
    int publishInterval = 3840;
    double sampleRate = 48000.0;
    std::array<float, 2> inputPeak {}, outputPeak {};

    std::atomic<bool> meterResetRequested { false };
    std::atomic<bool> chainResetRequested { false };
    std::atomic<bool> passesMeasured { false };
    bool measuringPasses = false; // the audio thread's view of it
    bool metersFed = true;
    bool passLoudnessMetered = true;
    LimiterInputTap* limiterTap = nullptr;
    ToneStageStore* toneStore = nullptr;
};
} // namespace quorvel
