#pragma once

#include "shell/QuorvelProcessor.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace quorvel::tools
{
/** Runs Quorvel's own processor headless, the way a host would: the same parameters, the same
    analysis workflow (request, capture, analysis thread, proposal applied on the message
    thread) and the same block processing.

    May be used from any thread while the message thread runs its dispatch loop: everything a
    host does on its message thread (creating and releasing the processor, states, parameter
    gestures, the analysis request) is handed to the message thread, the audio runs on the
    calling thread. */
class OfflineMaster
{
public:
    static constexpr int hostBlockSize = 512;

    /** Reports a stage name and how far it has come (0 to 1). */
    using ProgressCallback = std::function<void (const juce::String& stage, double fraction)>;

    /** Fills the first `numSamples` of `block` (all its channels) with the next input samples,
        silence past the end of the input. */
    using BlockSource = std::function<void (juce::AudioBuffer<float>& block, int numSamples)>;

    /** Receives the next `numSamples` samples of the master, in order. */
    using BlockSink = std::function<void (const float* const* channels, int numSamples)>;

    OfflineMaster (double sampleRate, int numChannels);
    ~OfflineMaster();

    QuorvelProcessor& processor() noexcept { return *plugin; }

    /** Restores a saved plug-in state; false when the data is not one (the plug-in's own reader
        decides). */
    bool restoreState (const juce::MemoryBlock& state);
    juce::MemoryBlock saveState();

    /** Sets parameters to real-world values as a host would, each as one gesture. */
    void applySettings (const std::vector<std::pair<juce::String, float>>& settings);

    /** Puts a loudness calibration (LUFS) and a ceiling margin (dB the limiters hold under the
        ceiling parameter, 0 for none) into the processor the only way a host can: through the
        saved state, which carries them beside the parameters. The analysed flag is kept. */
    void setCalibration (float calibrationLufs, float ceilingMarginDb = 0.0f);

    struct AnalysisOutcome
    {
        AnalysisState state = AnalysisState::idle;
        std::vector<std::pair<juce::String, std::pair<float, float>>> changes; // ID, before, after
        float calibrationBefore = -18.0f, calibrationAfter = -18.0f;
    };

    /** Plays the capture length of audio (from `source`, already at the section's start) into an
        analysis and waits for its end. */
    AnalysisOutcome analyse (const BlockSource& source, const ProgressCallback& progress = {});
    AnalysisOutcome analyse (const juce::AudioBuffer<float>& audio, int start, const ProgressCallback& progress = {});

    struct RenderStatistics
    {
        float maxCompressorReductionDb = 0.0f;
        float maxLimiterReductionDb = 0.0f;
        float maxDeesserReductionDb = 0.0f;
        int latencySamples = 0;
    };

    /** Masters `length` samples from `source` with a new processor holding the current state,
        freshly prepared, as a host opening the project would. The sink gets exactly `length`
        samples aligned with the input (the latency is removed, the tail flushed). */
    RenderStatistics render (const BlockSource& source, juce::int64 length, const BlockSink& sink,
                             const ProgressCallback& progress = {});

    /** The same for audio held in memory; returns output of the input's length. */
    juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& audio, RenderStatistics& statistics,
                                     const ProgressCallback& progress = {});

    int captureLength() const noexcept { return plugin->getCaptureLength(); }
    double getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return numChannels; }

private:
    void prepare();
    std::unique_ptr<QuorvelProcessor> createPlugin() const;

    std::unique_ptr<QuorvelProcessor> plugin;
    double sampleRate;
    int numChannels;
};

/** Runs `function` on the message thread and waits for it (at once when already there). */
void callOnMessageThread (const std::function<void()>& function);
} // namespace quorvel::tools
