#pragma once

#include "dsp/LimiterLoudnessModel.h"
#include "dsp/SettingsSnapshot.h"
#include "dsp/ToneStageStore.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

namespace quorvel::offline
{
/** What a render does beside the output, which is the same either way. */
struct RenderOptions
{
    bool meters = true;         // the engine's loudness and peak meters, as a host's window reads them
    bool modelLimiters = false; // model the limiters' loudness at a ladder of gains (as MATCH does)
    ToneStageStore* toneStage = nullptr; // where the tone and dynamics stages' output is kept or replayed from
};

/** Plays audio through the mastering engine exactly as a plug-in instance freshly loaded with the
    same settings plays it in a host: the engine prepared at the audio's rate for blocks of 512
    samples, every block with those settings. The output has the input's length and alignment
    (the engine's delay removed, its tail flushed).

    It needs no processor and no message thread: it runs on the calling thread, any thread, as
    many at once as there are callers. */
class OfflineRenderer
{
public:
    static constexpr int hostBlockSize = 512;

    /** Reports a stage name and how far it has come (0 to 1). May throw to stop the work. */
    using ProgressCallback = std::function<void (const juce::String& stage, double fraction)>;

    /** Fills the first `numSamples` of `block` (all its channels) with the next input samples. */
    using BlockSource = std::function<void (juce::AudioBuffer<float>& block, int numSamples)>;

    /** Receives the next `numSamples` samples of the output, in order. */
    using BlockSink = std::function<void (const float* const* channels, int numSamples)>;

    struct RenderStatistics
    {
        float maxCompressorReductionDb = 0.0f;
        float maxLimiterReductionDb = 0.0f;
        float maxDeesserReductionDb = 0.0f;
        int latencySamples = 0;
        /** With Options::modelLimiters: how the master's loudness would move with the loudness
            gain (LimiterLoudnessModel); all -infinity otherwise. */
        LimiterLoudnessModel::Loudnesses limiterLanes {};
    };

    using Options = RenderOptions;

    /** Renders `length` samples of `numChannels` (1 or 2) from `source` at `sampleRate`; the sink
        gets exactly `length` samples. */
    static RenderStatistics render (const SettingsSnapshot& settings, double sampleRate, int numChannels, const BlockSource& source,
                                    juce::int64 length, const BlockSink& sink, const ProgressCallback& progress = {}, Options options = {});

    /** The same for audio held in memory; returns output of the input's length. */
    static juce::AudioBuffer<float> render (const SettingsSnapshot& settings, double sampleRate, const juce::AudioBuffer<float>& audio,
                                            RenderStatistics& statistics, const ProgressCallback& progress = {});

    /** A source reading `audio` from `start` on (silence past its end; a mono buffer feeds every
        channel). */
    static BlockSource memorySource (const juce::AudioBuffer<float>& audio, juce::int64 start = 0);
};
} // namespace quorvel::offline
