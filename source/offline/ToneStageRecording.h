#pragma once

#include "offline/CheckedFileOutput.h"

#include "dsp/SettingsSnapshot.h"
#include "dsp/ToneStageStore.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <vector>

namespace quorvel::offline
{
/** The tone and dynamics stages' output of one track's render, kept in a hidden temporary file
    beside the track's master, so that the later passes over the track (another calibration or
    working ceiling, the same settings otherwise) take it instead of working it again.

    Around each render: `startRender` says whether the store takes part (the first render keeps,
    every later one with the same settings replays from the start); `finishRender` checks it. A
    write that fails, or a volume without room to spare, ends the recording (the file goes) and the
    renders work the stages as before; a replay whose file cannot be read back fills silence and
    says so afterwards: that render must be done again without the store. */
class ToneStageRecording final : public ToneStageStore
{
public:
    /** About what a recording of `length` samples of `numChannels` takes on disk. */
    static juce::int64 bytesFor (int numChannels, juce::int64 length) noexcept;

    /** A recording beside `destination`, or none when the volume has not several times `bytes`
        (what this and the other recordings made with it will take) left. */
    static std::unique_ptr<ToneStageRecording> beside (const juce::File& destination, int numChannels, juce::int64 bytes);

    ~ToneStageRecording() override;

    /** Before a render with `settings` at `sampleRate`: whether to pass this store to it. */
    bool startRender (const SettingsSnapshot& settings, double sampleRate);

    /** After the render it took part in: false when it replayed and a read failed (the render is
        not the master and must be done again without the store). A recording ends here: its
        file is flushed and checked. */
    bool finishRender();

    bool replays() const noexcept override { return mode == Mode::replaying; }
    void keep (const float* const* channels, int channelCount, int numSamples, float compressorReductionDb, float deesserReductionDb) noexcept override;
    void take (float* const* channels, int channelCount, int numSamples, float& compressorReductionDb, float& deesserReductionDb) noexcept override;

    /** Whether what the stages made is all there, for the next render to replay. */
    bool isComplete() const noexcept { return complete; }

private:
    ToneStageRecording (const juce::File& destination, int numChannels);
    void abandon() noexcept;
    bool flushPending() noexcept;

    enum class Mode
    {
        idle,
        keeping,
        replaying
    };

    juce::TemporaryFile file;
    int numChannels;
    Mode mode = Mode::idle;
    bool complete = false, failed = false;
    std::optional<SettingsSnapshot> kept; // the settings the recording was made with
    double keptRate = 0.0;
    juce::int64 keptBytes = 0, replayedBytes = 0;

    CheckedFileOutput::Health health;
    std::unique_ptr<CheckedFileOutput> output;
    std::unique_ptr<juce::FileInputStream> input;
    std::vector<char> buffer; // the bytes on their way to or from the file
    size_t bufferUsed = 0, bufferRead = 0;
};
} // namespace quorvel::offline
