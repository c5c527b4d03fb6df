#include "OfflineMaster.h"

#include "shell/ParameterIds.h"
#include "shell/SavedStateFormat.h"

namespace quorvel::tools
{
namespace
{
    // Feeds `length` samples from `source` to the processor in host blocks; `afterBlock` sees each
    // processed block and how far the feed has come.
    void playThrough (QuorvelProcessor& p, int numChannels, const OfflineMaster::BlockSource& source, juce::int64 inputLength,
                      juce::int64 length, const std::function<void (juce::AudioBuffer<float>&, int, juce::int64)>& afterBlock)
    {
        juce::AudioBuffer<float> block (numChannels, OfflineMaster::hostBlockSize);
        juce::MidiBuffer midi;

        for (juce::int64 done = 0; done < length; done += OfflineMaster::hostBlockSize)
        {
            const int n = (int) std::min<juce::int64> (OfflineMaster::hostBlockSize, length - done);
            block.setSize (numChannels, n, false, false, true);

            const int available = (int) juce::jlimit<juce::int64> (0, n, inputLength - done);
            if (available > 0)
                source (block, available);
            for (int ch = 0; ch < numChannels && available < n; ++ch)
                block.clear (ch, available, n - available);

            p.processBlock (block, midi);

            if (afterBlock)
                afterBlock (block, n, done + n);
        }
    }

    OfflineMaster::BlockSource memorySource (const juce::AudioBuffer<float>& audio, int start)
    {
        auto position = std::make_shared<int> (start);
        return [&audio, position] (juce::AudioBuffer<float>& block, int n)
        {
            for (int ch = 0; ch < block.getNumChannels(); ++ch)
            {
                const int available = juce::jlimit (0, n, audio.getNumSamples() - *position);
                if (available > 0)
                    block.copyFrom (ch, 0, audio, std::min (ch, audio.getNumChannels() - 1), *position, available);
                if (available < n)
                    block.clear (ch, available, n - available);
            }
            *position += n;
        };
    }
} // namespace

void callOnMessageThread (const std::function<void()>& function)
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
    {
        function();
        return;
    }

    messageManager->callFunctionOnMessageThread ([] (void* data) -> void*
                                                 {
                                                     (*static_cast<const std::function<void()>*> (data))();
                                                     return nullptr;
                                                 },
                                                 const_cast<std::function<void()>*> (&function));
}

OfflineMaster::OfflineMaster (double rate, int channels)
    : sampleRate (rate), numChannels (channels)
{
    callOnMessageThread ([this]
    {
        plugin = createPlugin();
        prepare();
    });
}

std::unique_ptr<QuorvelProcessor> OfflineMaster::createPlugin() const
{
    auto processor = std::make_unique<QuorvelProcessor>();
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor->setBusesLayout (layout);
    return processor;
}

OfflineMaster::~OfflineMaster()
{
    callOnMessageThread ([this]
    {
        plugin->releaseResources();
        plugin.reset();
    });
}

void OfflineMaster::prepare()
{
    plugin->setRateAndBufferSizeDetails (sampleRate, hostBlockSize);
    plugin->prepareToPlay (sampleRate, hostBlockSize);
}

bool OfflineMaster::restoreState (const juce::MemoryBlock& state)
{
    if (! SavedStateFormat::read (state.getData(), (int) state.getSize()).has_value())
        return false;

    callOnMessageThread ([&] { plugin->setStateInformation (state.getData(), (int) state.getSize()); });
    return true;
}

juce::MemoryBlock OfflineMaster::saveState()
{
    juce::MemoryBlock block;
    callOnMessageThread ([&] { plugin->getStateInformation (block); });
    return block;
}

void OfflineMaster::applySettings (const std::vector<std::pair<juce::String, float>>& settings)
{
    callOnMessageThread ([&]
    {
        for (const auto& [id, value] : settings)
            plugin->writeParameterAsGesture (id.toRawUTF8(), value);
    });
}

void OfflineMaster::setCalibration (float calibrationLufs, float ceilingMarginDb)
{
    const auto state = saveState();
    auto tree = SavedStateFormat::read (state.getData(), (int) state.getSize());
    jassert (tree.has_value());
    if (! tree.has_value())
        return;

    tree->setProperty ("calibration", static_cast<double> (calibrationLufs), nullptr);
    if (ceilingMarginDb > 0.0f)
        tree->setProperty ("ceilingMargin", static_cast<double> (ceilingMarginDb), nullptr);
    else
        tree->removeProperty ("ceilingMargin", nullptr);
    restoreState (SavedStateFormat::write (*tree));
}

OfflineMaster::AnalysisOutcome OfflineMaster::analyse (const juce::AudioBuffer<float>& audio, int start,
                                                       const ProgressCallback& progress)
{
    return analyse (memorySource (audio, start), progress);
}

OfflineMaster::AnalysisOutcome OfflineMaster::analyse (const BlockSource& source, const ProgressCallback& progress)
{
    AnalysisOutcome outcome;
    std::vector<std::pair<juce::String, float>> before;
    bool requested = false;

    callOnMessageThread ([&]
    {
        auto& tree = plugin->getParameterTree();
        for (auto* parameter : plugin->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                before.emplace_back (ranged->getParameterID(), tree.getRawParameterValue (ranged->getParameterID())->load());
        outcome.calibrationBefore = plugin->getCalibration();
        requested = plugin->requestAnalysis();
    });

    if (! requested)
    {
        outcome.state = AnalysisState::unavailable;
        return outcome;
    }

    const int length = plugin->getCaptureLength();
    playThrough (*plugin, numChannels, source, length + hostBlockSize, length + hostBlockSize,
                 [&] (juce::AudioBuffer<float>&, int, juce::int64 done)
                 {
                     if (progress)
                         progress ("Listening", std::min (1.0, (double) done / length));
                 });

    // The analysis thread builds the master; its result arrives through the message loop.
    const auto busy = [this]
    {
        const auto s = static_cast<AnalysisState> (plugin->getAnalysisState());
        return s == AnalysisState::listening || s == AnalysisState::building;
    };
    const bool onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
    const auto deadline = juce::Time::getMillisecondCounter() + 120000;
    while (busy() && juce::Time::getMillisecondCounter() < deadline)
    {
        if (onMessageThread)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        else
            juce::Thread::sleep (5);
        if (progress)
            progress ("Building the master", 1.0);
    }

    callOnMessageThread ([&]
    {
        auto& tree = plugin->getParameterTree();
        outcome.state = static_cast<AnalysisState> (plugin->getAnalysisState());
        outcome.calibrationAfter = plugin->getCalibration();

        for (const auto& [id, value] : before)
        {
            const float after = tree.getRawParameterValue (id)->load();
            if (after != value)
                outcome.changes.push_back ({ id, { value, after } });
        }
    });
    return outcome;
}

OfflineMaster::RenderStatistics OfflineMaster::render (const BlockSource& source, juce::int64 length, const BlockSink& sink,
                                                       const ProgressCallback& progress)
{
    // Render as a host that opens the project does: a new plug-in instance, its saved state
    // restored, then prepared. Nothing of the analysis run (filter glides, ramps, meters)
    // carries over into the master.
    callOnMessageThread ([this]
    {
        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        plugin->releaseResources();
        plugin = createPlugin();
        plugin->setStateInformation (state.getData(), (int) state.getSize());
        prepare();
    });

    const int latency = plugin->getLatencySamples();
    const juce::int64 total = length + latency;

    RenderStatistics statistics;
    statistics.latencySamples = latency;

    std::vector<const float*> channels ((size_t) numChannels);
    playThrough (*plugin, numChannels, source, length, total, [&] (juce::AudioBuffer<float>& block, int n, juce::int64 done)
    {
        const auto meters = plugin->getReadings();
        statistics.maxCompressorReductionDb = std::max (statistics.maxCompressorReductionDb, meters.compressorReductionDb);
        statistics.maxLimiterReductionDb = std::max (statistics.maxLimiterReductionDb, meters.limiterReductionDb);
        statistics.maxDeesserReductionDb = std::max (statistics.maxDeesserReductionDb, meters.deesserReductionDb);

        // The first `latency` samples out are the processor's delay, not the master.
        const juce::int64 blockStart = done - n;
        const int skip = (int) juce::jlimit<juce::int64> (0, n, latency - blockStart);
        if (skip < n)
        {
            for (int ch = 0; ch < numChannels; ++ch)
                channels[(size_t) ch] = block.getReadPointer (ch, skip);
            sink (channels.data(), n - skip);
        }

        if (progress)
            progress ("Mastering", (double) done / (double) total);
    });

    return statistics;
}

juce::AudioBuffer<float> OfflineMaster::render (const juce::AudioBuffer<float>& audio, RenderStatistics& statistics,
                                                const ProgressCallback& progress)
{
    juce::AudioBuffer<float> output (audio.getNumChannels(), audio.getNumSamples());
    int written = 0;
    statistics = render (memorySource (audio, 0), audio.getNumSamples(), [&] (const float* const* channels, int n)
    {
        for (int ch = 0; ch < output.getNumChannels(); ++ch)
            output.copyFrom (ch, written, channels[ch], n);
        written += n;
    }, progress);
    return output;
}
} // namespace quorvel::tools
