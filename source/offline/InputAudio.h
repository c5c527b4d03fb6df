#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <stdexcept>

namespace quorvel::offline
{
/** Why an input cannot be mastered, in one line for the user. */
struct InputError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

class InputPassReader;

/** One input of a job: a WAV, AIFF, FLAC, Ogg Vorbis or MP3 file (mono or stereo, 8 to 384 kHz),
    checked when opened, or the built-in demo mix. It holds no audio: every pass reads the file
    again through a reader of its own. */
class InputAudio
{
public:
    /** Opens and checks a file; throws InputError with the reason when it cannot be mastered. */
    static std::unique_ptr<InputAudio> openFile (const juce::File& file);

    /** The built-in one-minute demo mix (held in memory, it is small). */
    static std::unique_ptr<InputAudio> demoMix();

    ~InputAudio();

    const juce::String& getName() const noexcept { return name; }
    const juce::File& getFile() const noexcept { return file; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return numChannels; }
    juce::int64 getLength() const noexcept { return length; }
    double getDurationSeconds() const noexcept { return (double) length / sampleRate; }

    /** A new reader from `start` (in samples) on. Throws InputError if the file became unreadable. */
    std::unique_ptr<InputPassReader> read (juce::int64 start = 0) const;

private:
    InputAudio() = default;
    std::unique_ptr<juce::AudioFormatReader> createReader() const;

    juce::File file;
    juce::String name;
    double sampleRate = 48000.0;
    int numChannels = 2;
    juce::int64 length = 0;
    bool lengthStated = false; // the file states its length (an MP3's frame count): audio ending sooner is a cut
    std::shared_ptr<const juce::AudioBuffer<float>> demo;
};

/** Reads an input in order, block by block, with silence past its end. */
class InputPassReader
{
public:
    /** `lengthStated`: the file itself gives `length` (its audio ending sooner means it was cut). */
    InputPassReader (std::unique_ptr<juce::AudioFormatReader> reader, juce::int64 start, juce::int64 length, juce::String name,
                     bool lengthStated = false);
    InputPassReader (std::shared_ptr<const juce::AudioBuffer<float>> audio, juce::int64 start);

    /** Fills the first `numSamples` of every channel of `block` and moves on. Throws InputError
        when the file cannot be read, or its audio ends before its length. */
    void next (juce::AudioBuffer<float>& block, int numSamples);

    juce::int64 getPosition() const noexcept { return position; }

private:
    std::unique_ptr<juce::AudioFormatReader> reader;
    std::shared_ptr<const juce::AudioBuffer<float>> memory;
    juce::int64 position = 0, length = 0;
    juce::String name;
    bool lengthStated = false;
};
} // namespace quorvel::offline
