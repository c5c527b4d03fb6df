#include "offline/ToneStageRecording.h"

#include <cstring>
#include <tuple>

namespace quorvel::offline
{
namespace
{
    constexpr size_t bufferBytes = 1 << 20; // the file is written and read a megabyte at a time

    // Everything the tone and dynamics stages depend on: all but the loudness calibration and the
    // limiters' margin, which act after them (the target and ceiling are compared all the same).
    auto toneSettings (const SettingsSnapshot& s)
    {
        return std::make_tuple (s.input, s.amount, s.dynamics, s.width, s.target, s.ceiling, s.bass, s.mids, s.treble, s.presence, s.deess,
                                s.highpass, s.style, s.match, s.bypass);
    }
} // namespace

juce::int64 ToneStageRecording::bytesFor (int numChannels, juce::int64 length) noexcept
{
    // The samples as floats and two readings a chunk.
    return (juce::int64) sizeof (float) * std::max (1, numChannels) * std::max<juce::int64> (0, length) * 101 / 100;
}

std::unique_ptr<ToneStageRecording> ToneStageRecording::beside (const juce::File& destination, int numChannels, juce::int64 bytes)
{
    // A recording takes about as much as its master as floats; it is made only where it leaves
    // the masters plenty of room.
    const auto free = destination.getParentDirectory().getBytesFreeOnVolume();
    if (free < 4 * bytes + ((juce::int64) 256 << 20))
        return nullptr;
    return std::unique_ptr<ToneStageRecording> (new ToneStageRecording (destination, numChannels));
}

ToneStageRecording::ToneStageRecording (const juce::File& destination, int channels)
    : file (destination.withFileExtension (".tone"), juce::TemporaryFile::useHiddenFile),
      numChannels (std::max (1, channels))
{
}

ToneStageRecording::~ToneStageRecording() = default;

bool ToneStageRecording::startRender (const SettingsSnapshot& settings, double sampleRate)
{
    if (failed)
        return false;

    if (! kept.has_value())
    {
        output = std::make_unique<CheckedFileOutput> (file.getFile(), health);
        if (! output->isOpen())
        {
            abandon();
            return false;
        }
        buffer.assign (bufferBytes, 0);
        bufferUsed = 0;
        kept = settings;
        keptRate = sampleRate;
        keptBytes = 0;
        mode = Mode::keeping;
        return true;
    }

    if (! complete || sampleRate != keptRate || toneSettings (settings) != toneSettings (*kept))
        return false;

    input = std::make_unique<juce::FileInputStream> (file.getFile());
    if (input->failedToOpen())
    {
        abandon();
        return false;
    }
    bufferUsed = bufferRead = 0;
    replayedBytes = 0;
    mode = Mode::replaying;
    return true;
}

bool ToneStageRecording::finishRender()
{
    const auto was = mode;
    mode = Mode::idle;
    if (was == Mode::keeping)
    {
        // The recording is whole only when every write, the flush and the close went through.
        const bool written = flushPending();
        output.reset();
        if (! written || health.failed || file.getFile().getSize() != keptBytes)
            abandon();
        else
            complete = true;
        return true;
    }
    if (was == Mode::replaying)
    {
        input.reset();
        if (failed || replayedBytes != keptBytes)
        {
            abandon();
            return false;
        }
    }
    return true;
}

void ToneStageRecording::keep (const float* const* channels, int channelCount, int numSamples, float compressorReductionDb,
                               float deesserReductionDb) noexcept
{
    if (mode != Mode::keeping || failed || numSamples <= 0)
        return;
    if (channelCount != numChannels)
    {
        failed = true;
        return;
    }

    const size_t samplesBytes = sizeof (float) * (size_t) numSamples;
    const size_t needed = 2 * sizeof (float) + samplesBytes * (size_t) numChannels;
    if (bufferUsed + needed > buffer.size() && ! flushPending())
        return;
    if (needed > buffer.size())
    {
        failed = true;
        return;
    }

    char* to = buffer.data() + bufferUsed;
    const float readings[2] = { compressorReductionDb, deesserReductionDb };
    std::memcpy (to, readings, sizeof (readings));
    to += sizeof (readings);
    for (int ch = 0; ch < numChannels; ++ch, to += samplesBytes)
        std::memcpy (to, channels[ch], samplesBytes);
    bufferUsed += needed;
    keptBytes += (juce::int64) needed;
}

void ToneStageRecording::take (float* const* channels, int channelCount, int numSamples, float& compressorReductionDb,
                               float& deesserReductionDb) noexcept
{
    if (numSamples <= 0)
        return;
    if (channelCount != numChannels)
        failed = true;

    const size_t samplesBytes = sizeof (float) * (size_t) numSamples;
    const size_t needed = 2 * sizeof (float) + samplesBytes * (size_t) numChannels;
    if (! failed && bufferUsed - bufferRead < needed)
    {
        // The next megabyte, behind what is left of the last.
        std::memmove (buffer.data(), buffer.data() + bufferRead, bufferUsed - bufferRead);
        bufferUsed -= bufferRead;
        bufferRead = 0;
        while (input != nullptr && bufferUsed < buffer.size())
        {
            const int got = input->read (buffer.data() + bufferUsed, (int) (buffer.size() - bufferUsed));
            if (got <= 0)
                break;
            bufferUsed += (size_t) got;
        }
        failed = bufferUsed < needed;
    }
    if (failed || mode != Mode::replaying)
    {
        // Nothing to replay: the render goes on in silence and is done again.
        failed = true;
        for (int ch = 0; ch < channelCount; ++ch)
            std::fill (channels[ch], channels[ch] + numSamples, 0.0f);
        return;
    }

    const char* from = buffer.data() + bufferRead;
    float readings[2];
    std::memcpy (readings, from, sizeof (readings));
    compressorReductionDb = readings[0];
    deesserReductionDb = readings[1];
    from += sizeof (readings);
    for (int ch = 0; ch < numChannels; ++ch, from += samplesBytes)
        std::memcpy (channels[ch], from, samplesBytes);
    bufferRead += needed;
    replayedBytes += (juce::int64) needed;
}

bool ToneStageRecording::flushPending() noexcept
{
    if (bufferUsed > 0 && output != nullptr && ! output->write (buffer.data(), bufferUsed))
        failed = true;
    bufferUsed = 0;
    return ! failed;
}

void ToneStageRecording::abandon() noexcept
{
    failed = true;
    complete = false;
    mode = Mode::idle;
    output.reset();
    input.reset();
    buffer = {};
    file.deleteTemporaryFile();
}
} // namespace quorvel::offline
