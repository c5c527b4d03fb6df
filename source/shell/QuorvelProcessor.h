#pragma once

#include "analysis/AnalysisWorker.h"
#include "analysis/LoudnessMatch.h"
#include "dsp/MasteringEngine.h"
#include "dsp/SettingsSnapshot.h"
#include "shell/ParameterLayout.h"
#include "shell/SavedStateFormat.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <functional>

namespace quorvel
{
/** The plug-in as the host sees it: the parameters, the lifecycle, the audio entry points and the
    saved state. The audio is the engine's (every block goes to it with that block's settings),
    the analysis is the worker's; the processor starts and stops them and applies a finished
    analysis to the parameters with host gestures, on the message thread. */
class QuorvelProcessor : public juce::AudioProcessor, private juce::AsyncUpdater
{
public:
    /** Makes the processor's window; the plug-in's entry point gives one, a processor without one
        (headless: the tool, the tests) has no window. */
    using WindowFactory = std::function<juce::AudioProcessorEditor*(QuorvelProcessor&)>;

    explicit QuorvelProcessor (WindowFactory windowFactory = {});
    ~QuorvelProcessor() override;

    //==============================================================================
    // What the host calls.
    const juce::String getName() const override;
    void prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void reset() override;

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&) override;

    bool supportsDoublePrecisionProcessing() const override { return true; }
    double getTailLengthSeconds() const override { return 0.02; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return makeWindow != nullptr; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    // What the window (and the plug-in's own front ends) may call.

    /** The parameters, for attachments and gestures. */
    juce::AudioProcessorValueTreeState& getParameterTree() noexcept { return parameters; }

    /** The parameters' values with the calibration and the ceiling margin, as a block takes them. */
    SettingsSnapshot snapshotSettings() const noexcept;

    /** What the meters read (any thread). */
    MeterReadings getReadings() const noexcept { return engine.getReadings(); }

    /** The frames for the window's spectrum. */
    ScopeFrames& getScope() noexcept { return engine.getScope(); }

    /** Restarts the meters at the next block. */
    void requestMeterReset() noexcept { engine.requestMeterReset(); }
    bool isMeterResetPending() const noexcept { return engine.isMeterResetPending(); }

    /** Writes one parameter as one complete host gesture, on the message thread; the value is
        snapped to the parameter's step and range first. */
    void writeParameterAsGesture (const char* id, float value);

    // The analysis workflow, from the message thread.
    bool requestAnalysis();
    void cancelAnalysis();
    int getAnalysisState() const noexcept { return engine.getCapture().getState(); }
    float getAnalysisProgress() const noexcept { return engine.getCapture().getProgress(); }
    bool isAnalysisBusy() const noexcept { return engine.getCapture().isBusy(); }
    /** ANALYZE was pressed and the next block starts listening (a front end that feeds the
        section itself, not the host's playback, starts then). */
    bool isAnalysisStartPending() const noexcept { return engine.getCapture().isStartPending(); }
    bool isAnalysed() const noexcept { return analysed.load(); }

    /** The loudness calibration (LUFS): the loudness gain is the target minus it. */
    float getCalibration() const noexcept { return calibration.load(); }

    /** How far under the ceiling parameter the limiters hold (dB, 0 or more): a correction that
        quorvel-master saves with a master whose true peak the limiters alone would take over the
        ceiling. It comes and goes with the saved state; a new analysis clears it. */
    float getCeilingMargin() const noexcept { return ceilingMargin.load(); }
    static constexpr float maxCeilingMargin = SavedStateFormat::maxCeilingMargin;

    // MATCH, from the message thread: the calibration corrected from the pass the host played,
    // so that the same audio played again lands on the target loudness.

    /** Whether MATCH can act: an analysed or restored master, measured for at least ten seconds
        of audio with the current settings, and no analysis under way. */
    bool canMatchLoudness() const noexcept;

    /** What the current pass measured (any thread). */
    PassReadings getPassReadings() const noexcept { return engine.getPassReadings(); }

    /** Corrects the calibration from the pass, or says why it cannot; the outcome is kept for the
        status panel until the next analysis, MATCH or state load. */
    LoudnessMatch matchLoudness();

    /** The last MATCH's outcome while it still describes the plug-in's state. */
    std::optional<LoudnessMatch> getLastMatch() const;

    /** Puts in a calibration and a ceiling margin found by rendering the whole programme (the
        app does, as quorvel-master does), keeping the window's status as it is; message thread.
        Values are held to the ranges a saved state may carry. */
    void setWholeProgrammeCalibration (float calibrationLufs, float ceilingMarginDb);

    // What prepareToPlay settled on.
    bool isPrepared() const noexcept { return prepared.load(); }
    double getProcessingSampleRate() const noexcept { return engine.getSampleRate(); }
    int getProcessingChannels() const noexcept { return engine.getNumChannels(); }
    int getChunkSize() const noexcept { return engine.getChunkSize(); }
    int getCaptureLength() const noexcept { return engine.getCapture().getCaptureLength(); }
    bool isAnalysisThreadRunning() const { return analysisWorker.isRunning(); }

private:
    template <typename SampleType>
    void processBlockInternal (juce::AudioBuffer<SampleType>& buffer, bool forceBypass);
    void stopAnalysis();
    void handleAsyncUpdate() override;

    juce::AudioProcessorValueTreeState parameters;
    const WindowFactory makeWindow;
    ParameterReader parameterReader { parameters };

    MasteringEngine engine;
    AnalysisWorker analysisWorker { engine.getCapture(), [this] { triggerAsyncUpdate(); } };

    std::atomic<float> calibration { -18.0f };
    std::atomic<float> ceilingMargin { 0.0f };
    std::atomic<bool> prepared { false };
    std::atomic<bool> analysed { false };
    std::atomic<std::uint32_t> stateLoads { 0 };

    // The message thread's.
    std::optional<LoudnessMatch> lastMatch;
    std::uint32_t lastMatchStateLoad = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvelProcessor)
};
} // namespace quorvel
