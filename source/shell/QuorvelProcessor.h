#pragma once

#include "analysis/AnalysisTypes.h"
#include "dsp/MasteringEngine.h"
#include "dsp/SettingsSnapshot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <mutex>

namespace quorvel
{
/** The plug-in as the host sees it: parameters, lifecycle, audio entry points, saved state,
    the analysis thread and the hand-over of analysis results to the message thread. The audio
    itself is the engine's: every audio entry point hands its block, with the block's settings,
    to the engine. */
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

    /** The audio engine: its published meter values and scope frames are the window's. */
    MasteringEngine& getEngine() noexcept { return engine; }
    const MasteringEngine& getEngine() const noexcept { return engine; }

    //==============================================================================
    // Analysis workflow, called from the message thread.
    bool requestAnalysis();
    void cancelAnalysis();
    int getAnalysisState() const noexcept { return engine.capture.getState(); }
    float getAnalysisProgress() const noexcept { return engine.capture.getProgress(); }
    bool isAnalysed() const noexcept { return analysed.load(); }
    bool isAnalysisBusy() const noexcept { return engine.capture.isBusy(); }
    float getCalibration() const noexcept { return calibration.load(); }

    /** How far under the ceiling parameter the limiters hold (dB, 0 or more): a correction that
        quorvel-master saves with a master whose true peak the limiters alone would take over the
        ceiling. It comes and goes with the saved state; a new analysis clears it. */
    float getCeilingMargin() const noexcept { return ceilingMargin.load(); }
    static constexpr float maxCeilingMargin = 6.0f;

    //==============================================================================
    // What prepareToPlay settled on.
    bool isPrepared() const noexcept { return prepared.load(); }
    double getProcessingSampleRate() const noexcept { return engine.getSampleRate(); }
    int getProcessingChannels() const noexcept { return engine.getNumChannels(); }
    int getChunkSize() const noexcept { return engine.getChunkSize(); }
    int getCaptureLength() const noexcept { return engine.capture.getCaptureLength(); }
    bool isAnalysisThreadRunning() const { return isThreadRunning(); }

    //==============================================================================
    // Requests to the audio thread, served at the start of its next block.
    void requestMeterReset() noexcept { engine.requestMeterReset(); }
    bool isMeterResetPending() const noexcept { return engine.isMeterResetPending(); }

    /** Writes one parameter from the plug-in's own code, on the message thread, as one complete
        host gesture: the value is snapped to the parameter's step and range first. */
    void writeParameterAsGesture (const char* id, float value);

private:
    template <typename SampleType>
    void processBlockInternal (juce::AudioBuffer<SampleType>& buffer, bool forceBypass);
    void stopAnalysisThread();

    void run() override;
    void buildMaster (int generation);
    void handleAsyncUpdate() override;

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

    MasteringEngine engine;

    std::atomic<float> calibration { -18.0f };
    std::atomic<float> ceilingMargin { 0.0f };
    std::atomic<bool> prepared { false };
    std::atomic<bool> analysed { false };

    AnalysisResult analysisResult;
    std::mutex resultLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvelProcessor)
};
} // namespace quorvel
