#include "offline/OfflineRenderer.h"

#include "offline/BlockSinkThread.h"

#include "dsp/MasteringEngine.h"

#include <cmath>
#include <memory>
#include <vector>

namespace quorvel::offline
{
OfflineRenderer::BlockSource OfflineRenderer::memorySource (const juce::AudioBuffer<float>& audio, juce::int64 start)
{
    auto position = std::make_shared<juce::int64> (start);
    return [&audio, position] (juce::AudioBuffer<float>& block, int n)
    {
        const int available = (int) juce::jlimit<juce::int64> (0, n, audio.getNumSamples() - *position);
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
        {
            if (available > 0)
                block.copyFrom (ch, 0, audio, std::min (ch, audio.getNumChannels() - 1), (int) *position, available);
            if (available < n)
                block.clear (ch, std::max (0, available), n - std::max (0, available));
        }
        *position += n;
    };
}

namespace
{
    /** The limiters' loudness model, fed on a thread of its own: what enters the limiters (the
        channels, then the peaks) is queued as it comes and modelled there. The model is the one a
        pass measures in the engine, and it gets the same chunks, so its lanes are the same. */
    class LimitersModelledBeside final : public LimiterInputTap
    {
    public:
        LimitersModelledBeside (double sampleRate, int channels, int lookaheadSamples)
            : numChannels (channels),
              queue (channels + 1, [this] (const float* const* c, int n) { model.add (c, c[numChannels], n, queuedThreshold); })
        {
            model.prepare (sampleRate, channels, lookaheadSamples);
        }

        void add (const float* const* channels, const float* peaks, int numSamples, float threshold) noexcept override
        {
            // The threshold holds while the settings do: a chunk with another waits for the
            // queue to empty first.
            if (threshold != queuedThreshold)
            {
                queue.finish();
                queuedThreshold = threshold;
            }
            const float* columns[BlockSinkThread::maxChannels] {};
            for (int ch = 0; ch < numChannels; ++ch)
                columns[ch] = channels[ch];
            columns[numChannels] = peaks;
            queue.push (columns, numSamples);
        }

        LimiterLoudnessModel::Loudnesses finish()
        {
            queue.finish();
            return model.getLoudnesses();
        }

    private:
        int numChannels;
        float queuedThreshold = 0.0f;
        LimiterLoudnessModel model;
        BlockSinkThread queue;
    };
} // namespace

OfflineRenderer::RenderStatistics OfflineRenderer::render (const SettingsSnapshot& settings, double sampleRate, int numChannels,
                                                           const BlockSource& source, juce::int64 length, const BlockSink& sink,
                                                           const ProgressCallback& progress, Options options)
{
    // As a host that opens the project: a new instance, prepared with the saved settings.
    auto engine = std::make_unique<MasteringEngine>();
    engine->setMetersFed (options.meters);
    engine->setPassesMeasured (options.modelLimiters);
    engine->setPassLoudnessMetered (false); // only the model is read from a pass here
    engine->setToneStageStore (options.toneStage);
    engine->prepare (sampleRate, hostBlockSize, numChannels, settings);

    // The limiters' model takes what enters them on a thread of its own, beside the render.
    std::unique_ptr<LimitersModelledBeside> model;
    if (options.modelLimiters)
    {
        model = std::make_unique<LimitersModelledBeside> (engine->getSampleRate(), engine->getNumChannels(), engine->getLimiterLookaheadSamples());
        engine->setLimiterInputTap (model.get());
    }

    const int latency = engine->getLatencySamples();
    const juce::int64 total = length + latency;
    RenderStatistics statistics;
    statistics.latencySamples = latency;

    juce::AudioBuffer<float> block (numChannels, hostBlockSize);
    std::vector<const float*> channels ((size_t) numChannels);
    for (juce::int64 done = 0; done < total; done += hostBlockSize)
    {
        const int n = (int) std::min<juce::int64> (hostBlockSize, total - done);
        block.setSize (numChannels, n, false, false, true);

        // The input, then silence while the engine's delay flushes out.
        const int available = (int) juce::jlimit<juce::int64> (0, n, length - done);
        if (available > 0)
            source (block, available);
        for (int ch = 0; ch < numChannels && available < n; ++ch)
            block.clear (ch, available, n - available);

        engine->processBlock (block, settings);

        const auto meters = engine->getReadings();
        statistics.maxCompressorReductionDb = std::max (statistics.maxCompressorReductionDb, meters.compressorReductionDb);
        statistics.maxLimiterReductionDb = std::max (statistics.maxLimiterReductionDb, meters.limiterReductionDb);
        statistics.maxDeesserReductionDb = std::max (statistics.maxDeesserReductionDb, meters.deesserReductionDb);

        // The first `latency` samples out are the engine's delay, not the master.
        const int skip = (int) juce::jlimit<juce::int64> (0, n, latency - done);
        if (skip < n)
        {
            for (int ch = 0; ch < numChannels; ++ch)
                channels[(size_t) ch] = block.getReadPointer (ch, skip);
            sink (channels.data(), n - skip);
        }

        if (progress)
            progress ("Mastering", (double) (done + n) / (double) total);
    }
    statistics.limiterLanes.fill (-HUGE_VAL);
    if (model != nullptr)
        statistics.limiterLanes = model->finish();
    return statistics;
}

juce::AudioBuffer<float> OfflineRenderer::render (const SettingsSnapshot& settings, double sampleRate, const juce::AudioBuffer<float>& audio,
                                                  RenderStatistics& statistics, const ProgressCallback& progress)
{
    juce::AudioBuffer<float> output (audio.getNumChannels(), audio.getNumSamples());
    int written = 0;
    statistics = render (
        settings, sampleRate, audio.getNumChannels(), memorySource (audio), audio.getNumSamples(),
        [&] (const float* const* channels, int n)
        {
            for (int ch = 0; ch < output.getNumChannels(); ++ch)
                output.copyFrom (ch, written, channels[ch], n);
            written += n;
        },
        progress);
    return output;
}
} // namespace quorvel::offline
