#include "app/PlaybackEngine.h"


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
    originalDelay.prepare (channels, std::max (0, processor.getLatencySamples()), blockSize);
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

juce::int64 PlaybackEngine::readSource (float* const* into, int numSamples) noexcept
{
    // The next samples of the mix, looping inside the region; silence after the end. Returns
    // where the play position stands afterwards.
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
                juce::FloatVectorOperations::clear (into[ch] + filled, numSamples - filled);
            playing = false;
            return length;
        }
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::copy (into[ch] + filled, audio->getReadPointer (ch, (int) pos), n);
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
        originalDelay.reset();
        switcher.settle();
        fadeIn = fadeLength;
    }

    // What the switch plays this block is taken now: resting on the master, the delayed original
    // is not read back (the delay line only takes the block, ready for a switch).
    const bool masterAlone = switcher.beginBlock();

    // The master is made where it is played when the outputs can hold the mix's channels, from
    // the mix's next samples; the delay line takes them first.
    float* made[2] {};
    bool intoOutputs = numOutputs >= channels;
    for (int ch = 0; ch < channels && intoOutputs; ++ch)
        intoOutputs = out[ch] != nullptr;
    for (int ch = 0; ch < channels; ++ch)
        made[ch] = intoOutputs ? out[ch] + offset : master.getWritePointer (ch);
    const auto next = readSource (made, n);

    // The original, delayed by the processor's latency, beside the master.
    if (masterAlone)
        originalDelay.write (made, n);
    else
        originalDelay.process (made, original.getArrayOfWritePointers(), n);

    juce::AudioBuffer<float> block (made, channels, n);
    processor.processBlock (block, midi);

    if (masterAlone)
        switcher.rest (n);
    else
        switcher.mix (made, original.getArrayOfReadPointers(), made, channels, n);
    for (int i = 0; i < n && fadeIn > 0; ++i, --fadeIn)
    {
        const float g = 1.0f - (float) fadeIn / (float) fadeLength;
        for (int ch = 0; ch < channels; ++ch)
            made[ch][i] *= g;
    }
    meter.add (made, channels, n);

    // The mix's channels spread over the outputs.
    for (int ch = 0; ch < numOutputs; ++ch)
    {
        const float* from = made[std::min (ch, channels - 1)];
        if (out[ch] != nullptr && out[ch] + offset != from)
            juce::FloatVectorOperations::copy (out[ch] + offset, from, n);
    }

    position = next;
}
} // namespace quorvel::app
