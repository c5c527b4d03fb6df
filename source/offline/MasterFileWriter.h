#pragma once

#include "offline/CheckedFileOutput.h"
#include "offline/DeliveryFormat.h"
#include "offline/SampleQuantizer.h"
#include "offline/SampleRateConverter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace quorvel::offline
{
/** Why an output cannot be written, in one line for the user. */
struct OutputError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

/** Writes one master, block by block, into a hidden temporary file beside its destination in its
    delivery format (the sample rate converted, then dithered or rounded to the file's resolution)
    and renames it over the destination only when told to; an uncommitted file is removed. Every
    block is turned into exactly the values the file holds and handed to a sink, so whatever
    measures them measures what was written, after conversion and dither. */
class MasterFileWriter
{
public:
    /** Receives the samples as written (at the file's rate; possibly none for a block). */
    using WrittenSink = std::function<void (const float* const* channels, int numSamples)>;

    MasterFileWriter (const juce::File& destination, double inputRate, int numChannels, DeliveryFormat format);
    ~MasterFileWriter();

    /** Converts and quantizes the first `numSamples` of every channel, writes them and hands the
        written values to `written`. */
    void write (const float* const* channels, int numSamples, const WrittenSink& written = {});

    /** Writes what the rate converter still holds, then completes the file (still under its
        temporary name). Throws when any write, the flush or the close failed: the file is not
        whole and is never put in place. */
    void close (const WrittenSink& written = {});

    /** Replaces the destination with the completed file. */
    void commit();

    const juce::File& getDestination() const noexcept { return destination; }
    double getFileRate() const noexcept { return fileRate; }

    /** The format for a destination's extension (.wav, .aif, .aiff, .flac); nothing for others. */
    static std::unique_ptr<juce::AudioFormat> formatFor (const juce::File& file);

private:
    juce::File destination;
    juce::TemporaryFile temporary;
    CheckedFileOutput::Health health; // outlives the writer's stream
    std::unique_ptr<juce::AudioFormatWriter> writer;
    int numChannels;
    DeliveryFormat format;
    double fileRate;
    std::unique_ptr<SampleRateConverter> converter;
    SampleQuantizer quantizer;
    juce::AudioBuffer<float> scratch;
    std::vector<std::vector<int>> integers;

    void writeConverted (float* const* channels, int numSamples, const WrittenSink& written);
    OutputError failure() const;
};
} // namespace quorvel::offline
