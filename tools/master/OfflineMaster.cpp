#include "OfflineMaster.h"

#include "shell/ParameterIds.h"

namespace quorvel::tools
{
namespace
{
    // Feeds `length` samples of `audio` from `start` to the processor in host blocks; the output
    // goes to `output` at `outputStart` when given.
    void playThrough (QuorvelProcessor& p, const juce::AudioBuffer<float>& audio, int start, int length,
                      juce::AudioBuffer<float>* output, const std::function<void (int)>& afterBlock)
    {
        juce::AudioBuffer<float> block (audio.getNumChannels(), OfflineMaster::hostBlockSize);
        juce::MidiBuffer midi;

        for (int done = 0; done < length; done += OfflineMaster::hostBlockSize)
        {
            const int n = std::min (OfflineMaster::hostBlockSize, length - done);
            block.setSize (audio.getNumChannels(), n, false, false, true);

            for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            {
                const int from = start + done;
                const int available = juce::jlimit (0, n, audio.getNumSamples() - from);
                if (available > 0)
                    block.copyFrom (ch, 0, audio, ch, from, available);
                if (available < n)
                    block.clear (ch, available, n - available);
            }

            p.processBlock (block, midi);

            if (output != nullptr)
                for (int ch = 0; ch < audio.getNumChannels(); ++ch)
                    output->copyFrom (ch, done, block, ch, 0, n);

            if (afterBlock)
                afterBlock (done + n);
        }
    }
} // namespace

OfflineMaster::OfflineMaster (double rate, int channels)
    : sampleRate (rate), numChannels (channels)
{
    plugin = createPlugin();
    prepare();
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
    plugin->releaseResources();
}

void OfflineMaster::prepare()
{
    plugin->setRateAndBufferSizeDetails (sampleRate, hostBlockSize);
    plugin->prepareToPlay (sampleRate, hostBlockSize);
}

bool OfflineMaster::restoreState (const juce::MemoryBlock& state)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateTreeType))
        return false;

    plugin->setStateInformation (state.getData(), (int) state.getSize());
    return true;
}

juce::MemoryBlock OfflineMaster::saveState()
{
    juce::MemoryBlock block;
    plugin->getStateInformation (block);
    return block;
}

void OfflineMaster::applySettings (const std::vector<std::pair<juce::String, float>>& settings)
{
    for (const auto& [id, value] : settings)
        plugin->writeParameterAsGesture (id.toRawUTF8(), value);
}

OfflineMaster::AnalysisOutcome OfflineMaster::analyse (const juce::AudioBuffer<float>& audio, int start,
                                                       const ProgressCallback& progress)
{
    AnalysisOutcome outcome;
    auto& tree = plugin->getParameterTree();

    std::vector<std::pair<juce::String, float>> before;
    for (auto* parameter : plugin->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            before.emplace_back (ranged->getParameterID(), tree.getRawParameterValue (ranged->getParameterID())->load());
    outcome.calibrationBefore = plugin->getCalibration();

    if (! plugin->requestAnalysis())
    {
        outcome.state = AnalysisState::unavailable;
        return outcome;
    }

    const int length = plugin->getCaptureLength();
    playThrough (*plugin, audio, start, length + hostBlockSize, nullptr, [&] (int done)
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
    const auto deadline = juce::Time::getMillisecondCounter() + 120000;
    while (busy() && juce::Time::getMillisecondCounter() < deadline)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        if (progress)
            progress ("Building the master", 1.0);
    }

    outcome.state = static_cast<AnalysisState> (plugin->getAnalysisState());
    outcome.calibrationAfter = plugin->getCalibration();

    for (const auto& [id, value] : before)
    {
        const float after = tree.getRawParameterValue (id)->load();
        if (after != value)
            outcome.changes.push_back ({ id, { value, after } });
    }
    return outcome;
}

juce::AudioBuffer<float> OfflineMaster::render (const juce::AudioBuffer<float>& audio, RenderStatistics& statistics,
                                                const ProgressCallback& progress)
{
    // Render as a host that opens the project does: a new plug-in instance, its saved state
    // restored, then prepared. Nothing of the analysis run (filter glides, ramps, meters)
    // carries over into the master.
    const auto state = saveState();
    plugin->releaseResources();
    plugin = createPlugin();
    plugin->setStateInformation (state.getData(), (int) state.getSize());
    prepare();

    const int latency = plugin->getLatencySamples();
    const int total = audio.getNumSamples() + latency;
    juce::AudioBuffer<float> processed (audio.getNumChannels(), total);

    statistics = {};
    statistics.latencySamples = latency;

    playThrough (*plugin, audio, 0, total, &processed, [&] (int done)
    {
        statistics.maxCompressorReductionDb = std::max (statistics.maxCompressorReductionDb, plugin->compressorReductionDb.load());
        statistics.maxLimiterReductionDb = std::max (statistics.maxLimiterReductionDb, plugin->limiterReductionDb.load());
        statistics.maxDeesserReductionDb = std::max (statistics.maxDeesserReductionDb, plugin->deesserReductionDb.load());
        if (progress)
            progress ("Mastering", (double) done / total);
    });

    juce::AudioBuffer<float> output (audio.getNumChannels(), audio.getNumSamples());
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        output.copyFrom (ch, 0, processed, ch, latency, audio.getNumSamples());
    return output;
}
} // namespace quorvel::tools
