#pragma once

#include "analysis/AnalysisTypes.h"
#include "dsp/MasteringChain.h"
#include "dsp/LoudnessMeter.h"
#include "shell/SettingsSnapshot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <mutex>

namespace quorvel
{
/** The plug-in as the host sees it: parameters, lifecycle, audio entry points, saved state,
    the analysis thread and the hand-over of analysis results to the message thread. */
class QuorvelProcessor : public juce::AudioProcessor,
                         private juce::Thread,
                         private juce::AsyncUpdater
{
public:
    QuorvelProcessor();
    ~QuorvelProcessor() override;

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&) override;

    bool supportsDoublePrecisionProcessing() const override { return true; }
    double getTailLengthSeconds() const override { return 0.02; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    void reset() override;
    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    SettingsSnapshot snapshotSettings() const noexcept;

    juce::AudioProcessorValueTreeState& getParameterTree() noexcept { return parameters; }

    //==============================================================================
    // Analysis workflow, called from the message thread.
    bool requestAnalysis();
    void cancelAnalysis();
    int getAnalysisState() const noexcept { return analysisState.load(); }
    float getAnalysisProgress() const noexcept { return analysisProgress.load(); }
    bool isAnalysed() const noexcept { return analysed.load(); }
    bool isAnalysisBusy() const noexcept { return analysisBusy.load(); }
    float getCalibration() const noexcept { return calibration.load(); }

    //==============================================================================
    // What prepareToPlay settled on.
    bool isPrepared() const noexcept { return prepared.load(); }
    double getProcessingSampleRate() const noexcept { return sampleRate; }
    int getProcessingChannels() const noexcept { return numChannels; }
    int getChunkSize() const noexcept { return chunkSize; }
    int getCaptureLength() const noexcept { return captureLength; }
    bool isAnalysisThreadRunning() const { return isThreadRunning(); }

    //==============================================================================
    // Requests to the audio thread, served at the start of its next block.
    void requestMeterReset() noexcept { meterResetRequested.exchange (true); }
    bool isMeterResetPending() const noexcept { return meterResetRequested.load(); }

private:
    template <typename SampleType>
    void processBlockInternal (juce::AudioBuffer<SampleType>& buffer, bool forceBypass);
    void processChunk (int numSamples);
    void feedMeters (int numSamples) noexcept;
    void pushScopeFrames (int numSamples) noexcept;
    void publishMetersWhenDue (int numSamples) noexcept;
    void resetMeters() noexcept;
    void handleAnalysisRequest (const SettingsSnapshot& blockSettings) noexcept;
    void captureBlock (int numSamples) noexcept;
    void stopAnalysisThread();

    void run() override;
    void buildMaster (int generation);
    void handleAsyncUpdate() override;

public:
    /** Writes one parameter from the plug-in's own code, on the message thread, as one complete
        host gesture: the value is snapped to the parameter's step and range first. */
    void writeParameterAsGesture (const char* id, float value);

private:

    // The analysis state changes from one known state to the next by compare-and-exchange, so a
    // cancel from another thread is never overwritten by a transition decided before it. Only the
    // lifecycle calls (no other thread of the processor running) and cancels store outright.
    void storeState (AnalysisState state) noexcept { analysisState.store (static_cast<int> (state)); }
    bool changeState (AnalysisState from, AnalysisState to) noexcept;
    void storeRequest (AnalysisRequest request) noexcept { analysisRequest.store (static_cast<int> (request)); }

    /** Abandons an analysis that is listening or building: its generation is invalidated and the
        state reads cancelled. Returns false, changing nothing, when none is under way. */
    bool cancelAnalysisUnderWay() noexcept;
    /** Returns a state at rest (ready, cancelled, not enough music, unavailable) to idle. */
    void returnToIdleUnlessUnderWay() noexcept;

    //==============================================================================
    juce::AudioProcessorValueTreeState parameters;

    // Raw-value atomics of the parameters, looked up once after construction.
    struct RawParameters
    {
        std::array<std::atomic<float>*, 12> floats {};
        std::atomic<float>* style = nullptr;
        std::atomic<float>* match = nullptr;
        std::atomic<float>* bypass = nullptr;
    };
    RawParameters raw;

public:
    //==============================================================================
    // Meter values published by the audio thread every 0.08 s, read by the window.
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

private:
    MasteringChain chain;
    LoudnessMeter inputMeter;
    LoudnessMeter outputMeter;

    juce::AudioBuffer<float> workBuffer, delayedDryBuffer, dryBuffer;
    juce::AudioBuffer<float> captureBuffer;

    int chunkSize = 256;
    int numChannels = 2;
    int capturedSamples = 0;
    int captureLength = 0;
    int publishCounter = 0;
    int publishInterval = 3840;
    double sampleRate = 48000.0;
    std::array<float, 2> inputPeak {}, outputPeak {};

    std::atomic<int> analysisState { static_cast<int> (AnalysisState::idle) };
    std::atomic<int> analysisRequest { static_cast<int> (AnalysisRequest::none) };
    std::atomic<float> analysisProgress { 0.0f };
    std::atomic<float> calibration { -18.0f };
    std::atomic<bool> prepared { false };
    std::atomic<bool> analysisBusy { false };
    std::atomic<bool> buildPending { false };
    std::atomic<bool> analysed { false };
    std::atomic<bool> meterResetRequested { false };
    std::atomic<bool> chainResetRequested { false };
    std::atomic<int> analysisGeneration { 0 };
    std::atomic<int> requestedGeneration { 0 };

    AnalysisResult analysisResult;
    SettingsSnapshot requestSettings;
    std::mutex resultLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvelProcessor)
};
} // namespace quorvel
