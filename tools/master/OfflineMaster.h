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
    thread) and the same block processing. Must be used on the message thread. */
class OfflineMaster
{
public:
    static constexpr int hostBlockSize = 512;

    /** Reports a stage name and how far it has come (0 to 1). */
    using ProgressCallback = std::function<void (const juce::String& stage, double fraction)>;

    OfflineMaster (double sampleRate, int numChannels);
    ~OfflineMaster();

    QuorvelProcessor& processor() noexcept { return *plugin; }

    /** Restores a saved plug-in state; false when the data is not one. */
    bool restoreState (const juce::MemoryBlock& state);
    juce::MemoryBlock saveState();

    /** Sets parameters to real-world values as a host would, each as one gesture. */
    void applySettings (const std::vector<std::pair<juce::String, float>>& settings);

    struct AnalysisOutcome
    {
        AnalysisState state = AnalysisState::idle;
        std::vector<std::pair<juce::String, std::pair<float, float>>> changes; // ID, before, after
        float calibrationBefore = -18.0f, calibrationAfter = -18.0f;
    };

    /** Plays the capture length of audio from `start` into an analysis and waits for its end. */
    AnalysisOutcome analyse (const juce::AudioBuffer<float>& audio, int start, const ProgressCallback& progress = {});

    struct RenderStatistics
    {
        float maxCompressorReductionDb = 0.0f;
        float maxLimiterReductionDb = 0.0f;
        float maxDeesserReductionDb = 0.0f;
        int latencySamples = 0;
    };

    /** Masters the whole of `audio` with a new processor holding the current state, freshly
        prepared, as a host opening the project would; returns output of the same length and
        alignment as the input (the latency is removed, the tail flushed). */
    juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& audio, RenderStatistics& statistics,
                                     const ProgressCallback& progress = {});

    int captureLength() const noexcept { return plugin->getCaptureLength(); }

private:
    void prepare();
    std::unique_ptr<QuorvelProcessor> createPlugin() const;

    std::unique_ptr<QuorvelProcessor> plugin;
    double sampleRate;
    int numChannels;
};
} // namespace quorvel::tools
