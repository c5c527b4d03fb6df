#pragma once

#include "app/HeardMeter.h"
#include "app/LevelMatchedSwitch.h"

#include "dsp/LimiterStages.h"
#include "shell/QuorvelProcessor.h"

#include <atomic>
#include <memory>

namespace quorvel::app
{
/** Plays a mix through the plug-in's processor: the transport (play, pause, seek, a loop), the
    master and the original side by side (the original delayed by the processor's latency so the
    two stay aligned) into the level-matched switch, and the meter of what is heard. The processor
    runs at the mix's own rate in blocks of at most `blockSize`.

    render() runs on the audio thread: no allocation, no lock. Everything else runs on the message
    thread. While a Suspension lives, render() plays silence and does not touch the processor, so
    the message thread may use it (an analysis fed at once, a new file). */
class PlaybackEngine
{
public:
    static constexpr int blockSize = 512;

    explicit PlaybackEngine (QuorvelProcessor& processor);
    ~PlaybackEngine();

    /** Takes a mix (or none), prepares the processor for its rate and channels. Suspends itself. */
    void load (std::shared_ptr<const juce::AudioBuffer<float>> audio, double sampleRate);

    void play() noexcept;
    void pause() noexcept { playing = false; }
    bool isPlaying() const noexcept { return playing.load(); }

    /** Moves the play position (in samples of the mix); heard from the next block. Any thread. */
    void seek (juce::int64 position) noexcept;
    /** Where playback stands, or goes next when a seek waits for the next block. */
    juce::int64 getPosition() const noexcept;

    /** Fades the next block in (after the processor was used for something else). */
    void fadeInAgain() noexcept { fadeRequest = true; }

    /** Plays `start` to `end` over and over; an empty region (end <= start) plays the whole mix. */
    void setLoop (juce::int64 start, juce::int64 end) noexcept;
    juce::Range<juce::int64> getLoop() const noexcept { return { loopStart.load(), loopEnd.load() }; }

    /** The original instead of the master, at the same position. */
    void setOriginal (bool original) noexcept { switcher.setOriginal (original); }
    bool isOriginal() const noexcept { return switcher.isOriginal(); }
    void setMatchGainDb (float gainDb) noexcept { switcher.setMatchGainDb (gainDb); }

    HeardMeter& getMeter() noexcept { return meter; }
    double getSampleRate() const noexcept { return sampleRate.load(); }
    int getNumChannels() const noexcept { return channels; }
    juce::int64 getLength() const noexcept { return audio != nullptr ? audio->getNumSamples() : 0; }

    /** Keeps the audio thread away from the processor while it lives. */
    class Suspension
    {
    public:
        explicit Suspension (PlaybackEngine& engine);
        ~Suspension();

    private:
        PlaybackEngine& engine;
        JUCE_DECLARE_NON_COPYABLE (Suspension)
    };

    /** Writes the next `numSamples` of what is heard into `out` (the mix's channels spread over
        the outputs). Audio thread. */
    void render (float* const* out, int numOutputs, int numSamples) noexcept;

private:
    void renderBlock (float* const* out, int numOutputs, int offset, int numSamples) noexcept;
    juce::int64 readSource (float* const* into, int numSamples) noexcept;

    QuorvelProcessor& processor;
    std::shared_ptr<const juce::AudioBuffer<float>> audio;
    std::atomic<double> sampleRate { 48000.0 };
    int channels = 2;

    std::atomic<bool> playing { false };
    std::atomic<juce::int64> position { 0 }, seekTo { -1 }, loopStart { 0 }, loopEnd { 0 };
    std::atomic<int> suspensions { 0 };
    std::atomic<bool> inRender { false }, fadeRequest { false };

    LevelMatchedSwitch switcher;
    HeardMeter meter;
    juce::AudioBuffer<float> master, original;
    BlockDelay originalDelay; // the original, in line with the processor's output
    int fadeIn = 0, fadeLength = 480;
    juce::MidiBuffer midi;
};
} // namespace quorvel::app
