#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <stdexcept>

namespace quorvel::tools
{
/** Why an output cannot be written, in one line for the user. */
struct OutputError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

/** Writes one master, block by block, into a hidden temporary file beside its destination
    (24-bit, or 32-bit float WAV) and renames it over the destination only when told to; an
    uncommitted file is removed. Every block is first turned into exactly the values the file
    holds, so whatever measures the block afterwards measures what was written. */
class MasterFileWriter
{
public:
    MasterFileWriter (const juce::File& destination, double sampleRate, int numChannels, bool asFloat);
    ~MasterFileWriter();

    /** Rounds the first `numSamples` of every channel to the file's resolution in place, then
        writes them. */
    void write (float* const* channels, int numSamples);

    /** Completes the file (still under its temporary name). */
    void close();

    /** Replaces the destination with the completed file. */
    void commit();

    const juce::File& getDestination() const noexcept { return destination; }

    /** The format for a destination's extension (.wav, .aif, .aiff, .flac); nothing for others. */
    static std::unique_ptr<juce::AudioFormat> formatFor (const juce::File& file);

private:
    juce::File destination;
    juce::TemporaryFile temporary;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    int numChannels;
    bool floatingPoint;
    std::vector<std::vector<int>> integers;
};
} // namespace quorvel::tools
