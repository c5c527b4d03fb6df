#pragma once

#include "dsp/AnalysisCapture.h"
#include "dsp/LoudnessMeter.h"
#include "dsp/MasteringChain.h"
#include "dsp/SettingsSnapshot.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace quorvel
{
/** The audio thread's work on every host block: the requests posted for it, input cleaning,
    chunking, the chain, the meters and the values they publish, the scope frames for the window,
    the capture for an analysis, and the copy back in the host's sample type.

    It owns the chain, the loudness meters, the published meter values, the scope FIFO and the
    capture hand-off, and knows nothing of the plug-in framework's processor: a shell prepares it
    and hands it each block with that block's settings. Nothing on the block path allocates,
    locks or calls the system.

    Threads: `prepare` while no block runs; `processBlock` on the audio thread; the requests and
    the capture's message-thread side from any thread; the published values and the scope FIFO
    are read by the window. */
class MasteringEngine
{
public:
    /** Sizes everything for the host's rate, largest block and channel count, each limited to what
        the engine accepts (8 to 384 kHz; chunks of 32 to 1024 samples; 1 or 2 channels); primes the
        chain with `settings`, makes fresh meters (restarted at the first block), empties the scope
        FIFO and returns the capture to idle. May allocate. */
    void prepare (double hostSampleRate, int maximumExpectedSamplesPerBlock, int hostChannels, const SettingsSnapshot& settings);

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

    /** The capture of the input for an analysis, and the analysis state. */
    AnalysisCapture capture;

    //==============================================================================
    // Meter values published every 0.08 s of audio, read by the window.
    std::array<std::atomic<float>, 2> inputPeakDb { -100.0f, -100.0f };
    std::array<std::atomic<float>, 2> outputPeakDb { -100.0f, -100.0f };
    std::atomic<float> inputMomentaryLufs { -100.0f };
    std::atomic<float> outputMomentaryLufs { -100.0f };
    std::atomic<float> outputIntegratedLufs { -100.0f };
    std::atomic<float> maxTruePeakDb { -100.0f };
    std::atomic<float> compressorReductionDb { 0.0f };
    std::atomic<float> limiterReductionDb { 0.0f };
    std::atomic<float> deesserReductionDb { 0.0f };

    // Input and output frames for the window's spectrum: (in first, in last, out first, out last).
    static constexpr int scopeCapacity = 32768;
    juce::AbstractFifo scopeFifo { scopeCapacity };
    std::array<std::array<float, 4>, scopeCapacity> scopeData {};

    // True while a window is open; frames are pushed to the scope FIFO only then.
    std::atomic<bool> editorActive { false };

    // Host blocks processed so far: the window tells from it whether audio still comes.
    std::atomic<std::uint32_t> blocksProcessed { 0 };

private:
    void processChunk (int numSamples) noexcept;
    void feedMeters (int numSamples) noexcept;
    void pushScopeFrames (int numSamples) noexcept;
    void publishMetersWhenDue (int numSamples) noexcept;
    void resetMeters() noexcept;

    MasteringChain chain;
    LoudnessMeter inputMeter;
    LoudnessMeter outputMeter;

    juce::AudioBuffer<float> workBuffer, delayedDryBuffer, dryBuffer;

    int chunkSize = 256;
    int numChannels = 2;
    int publishCounter = 0;
    int publishInterval = 3840;
    double sampleRate = 48000.0;
    std::array<float, 2> inputPeak {}, outputPeak {};

    std::atomic<bool> meterResetRequested { false };
    std::atomic<bool> chainResetRequested { false };
};
} // namespace quorvel
