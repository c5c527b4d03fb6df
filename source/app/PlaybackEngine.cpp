#include "app/PlaybackEngine.h"

#include "dsp/LimiterStages.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <thread>

namespace quorvel::app
{
PlaybackEngine::PlaybackEngine (QuorvelProcessor& p)
    : processor (p)
{
}

PlaybackEngine::~PlaybackEngine()
{
    Suspension quiet (*this);
    audio.reset();
}

PlaybackEngine::Suspension::Suspension (PlaybackEngine& e)
    : engine (e)
{
    // The audio thread marks itself inside render() before it looks at the count, and this side
    // raises the count before it looks at the mark: one of the two always sees the other.
    ++engine.suspensions;
    while (engine.inRender.load())
        std::this_thread::yield();
}

PlaybackEngine::Suspension::~Suspension()
{
    --engine.suspensions;
}

void PlaybackEngine::load (std::shared_ptr<const juce::AudioBuffer<float>> newAudio, double rate)
{
    Suspension quiet (*this);
    playing = false;
    audio = std::move (newAudio);
    position = 0;
    seekTo = -1;
    loopStart = loopEnd = 0;
    if (audio == nullptr)
        return;

    sampleRate = rate;
    channels = audio->getNumChannels();
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor.releaseResources();
    processor.setBusesLayout (layout);
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    master.setSize (channels, blockSize);
    original.setSize (channels, blockSize);
    delayLength = std::max (0, processor.getLatencySamples());
    delayLine.setSize (channels, delayLength + 1);
    delayLine.clear();
    delayWrite = 0;
    fadeLength = std::max (1, (int) (0.01 * rate));
    fadeIn = 0;
    switcher.prepare (rate);
    meter.prepare (channels, rate);
}

void PlaybackEngine::play() noexcept
{
    if (audio == nullptr)
        return;
    if (getPosition() >= getLength())
        seek (getLoop().isEmpty() ? 0 : getLoop().getStart());
    playing = true;
}

void PlaybackEngine::seek (juce::int64 newPosition) noexcept
{
    // Only the audio thread moves the position: the jump waits in seekTo for its next block.
    seekTo = juce::jlimit<juce::int64> (0, std::max<juce::int64> (0, getLength()), newPosition);
}

juce::int64 PlaybackEngine::getPosition() const noexcept
{
    const auto pending = seekTo.load();
    return pending >= 0 ? pending : position.load();
}

void PlaybackEngine::setLoop (juce::int64 start, juce::int64 end) noexcept
{
    const auto length = getLength();
    start = juce::jlimit<juce::int64> (0, length, start);
    end = juce::jlimit<juce::int64> (0, length, end);
    if (end - start < blockSize)
        start = end = 0;
    loopEnd = 0; // the audio thread never sees a region with a new start and an old end
    loopStart = start;
    loopEnd = end;
}

void PlaybackEngine::render (float* const* out, int numOutputs, int numSamples) noexcept
{
    inRender = true;
    if (suspensions.load() > 0 || audio == nullptr || ! playing.load())
    {
        for (int ch = 0; ch < numOutputs; ++ch)
            juce::FloatVectorOperations::clear (out[ch], numSamples);
        inRender = false;
        return;
    }

    for (int done = 0; done < numSamples;)
    {
        const int n = std::min (blockSize, numSamples - done);
        renderBlock (out, numOutputs, done, n);
        done += n;
    }
    inRender = false;
}

juce::int64 PlaybackEngine::readSource (int numSamples) noexcept
{
    // The next samples of the mix into `original`, looping inside the region; silence after the
    // end. Returns where the play position stands afterwards.
    auto pos = position.load();
    const auto region = juce::Range<juce::int64> (loopStart.load(), loopEnd.load());
    const auto length = getLength();
    for (int filled = 0; filled < numSamples;)
    {
        if (! region.isEmpty() && (pos >= region.getEnd() || pos < region.getStart()))
            pos = region.getStart();
        const auto end = region.isEmpty() ? length : region.getEnd();
        const int n = (int) std::min<juce::int64> (numSamples - filled, std::max<juce::int64> (0, end - pos));
        if (n <= 0)
        {
            for (int ch = 0; ch < channels; ++ch)
                original.clear (ch, filled, numSamples - filled);
            playing = false;
            return length;
        }
        for (int ch = 0; ch < channels; ++ch)
            original.copyFrom (ch, filled, *audio, ch, (int) pos, n);
        filled += n;
        pos += n;
    }
    return pos;
}

void PlaybackEngine::renderBlock (float* const* out, int numOutputs, int offset, int n) noexcept
{
    // A seek is applied before the block reads its source; one that arrives later waits for the
    // next block.
    const auto jump = seekTo.exchange (-1);
    if (jump >= 0)
        position = jump;
    if (jump >= 0 || fadeRequest.exchange (false))
    {
        // A seek starts the chain afresh from the new place, faded in; a master being built
        // meanwhile is left to finish (resetting the chain would abandon it).
        const auto state = static_cast<AnalysisState> (processor.getAnalysisState());
        if (jump >= 0 && state != AnalysisState::listening && state != AnalysisState::building)
            processor.reset();
        delayLine.clear();
        delayWrite = 0;
        switcher.settle();
        fadeIn = fadeLength;
    }

    const auto next = readSource (n);
    master.setSize (channels, n, false, false, true);
    for (int ch = 0; ch < channels; ++ch)
        master.copyFrom (ch, 0, original, ch, 0, n);
    processor.processBlock (master, midi);

    // The original, delayed by the processor's latency, beside the master.
    if (delayLength > 0)
        delayInPlace (original.getArrayOfWritePointers(), delayLine.getArrayOfWritePointers(), channels, delayLength + 1, delayWrite, n);

    switcher.process (master.getArrayOfReadPointers(), original.getArrayOfReadPointers(), master.getArrayOfWritePointers(), channels, n);
    for (int i = 0; i < n && fadeIn > 0; ++i, --fadeIn)
    {
        const float g = 1.0f - (float) fadeIn / (float) fadeLength;
        for (int ch = 0; ch < channels; ++ch)
            master.setSample (ch, i, master.getSample (ch, i) * g);
    }
    meter.add (master.getArrayOfReadPointers(), channels, n);

    for (int ch = 0; ch < numOutputs; ++ch)
        juce::FloatVectorOperations::copy (out[ch] + offset, master.getReadPointer (std::min (ch, channels - 1)), n);

    position = next;
}
} // namespace quorvel::app
