#include "offline/MasterFileWriter.h"

#include <cmath>

namespace quorvel::offline
{
std::unique_ptr<juce::AudioFormat> MasterFileWriter::formatFor (const juce::File& file)
{
    const auto ext = file.getFileExtension().toLowerCase();
    if (ext == ".wav" || ext == ".wave")
        return std::make_unique<juce::WavAudioFormat>();
    if (ext == ".aif" || ext == ".aiff")
        return std::make_unique<juce::AiffAudioFormat>();
#if JUCE_USE_FLAC
    if (ext == ".flac")
        return std::make_unique<juce::FlacAudioFormat>();
#endif
    return {};
}

MasterFileWriter::MasterFileWriter (const juce::File& target, double inputRate, int channels, DeliveryFormat f)
    : destination (target),
      temporary (target, juce::TemporaryFile::useHiddenFile),
      numChannels (channels),
      format (f),
      fileRate (f.fileRate (inputRate)),
      quantizer (f, channels)
{
    const auto fileFormat = formatFor (target);
    if (fileFormat == nullptr)
        throw OutputError ("cannot write output '" + target.getFullPathName().toStdString() + "': not a .wav, .aif, .aiff or .flac file");
    auto stream = std::make_unique<CheckedFileOutput> (temporary.getFile(), health);
    if (! stream->isOpen())
        throw OutputError ("cannot write output '" + target.getFullPathName().toStdString() + "': " + health.reason.toStdString());

    writer.reset (fileFormat->createWriterFor (stream.get(), fileRate, (unsigned) channels, format.bitsPerSample(), {}, 0));
    if (writer == nullptr)
        throw OutputError ("cannot write output '" + target.getFullPathName().toStdString() + "' as " + format.describe (inputRate).toStdString());
    stream.release(); // the writer owns the stream now

    if (fileRate != inputRate)
        converter = std::make_unique<SampleRateConverter> (inputRate, fileRate, channels);
}

MasterFileWriter::~MasterFileWriter()
{
    writer.reset();
    temporary.deleteTemporaryFile();
}

void MasterFileWriter::write (const float* const* channels, int numSamples, const WrittenSink& written)
{
    if (writer == nullptr)
        throw OutputError ("cannot write output '" + destination.getFullPathName().toStdString() + "': already closed");

    if (converter != nullptr)
    {
        const int made = converter->process (channels, numSamples);
        writeConverted (converter->outputChannels(), made, written);
        return;
    }
    scratch.setSize (numChannels, numSamples, false, false, true);
    for (int ch = 0; ch < numChannels; ++ch)
        scratch.copyFrom (ch, 0, channels[ch], numSamples);
    writeConverted (scratch.getArrayOfWritePointers(), numSamples, written);
}

void MasterFileWriter::writeConverted (float* const* channels, int numSamples, const WrittenSink& written)
{
    if (numSamples <= 0)
        return;

    // The writer takes a null-terminated list of channels: floats for a float file, else 32-bit
    // integers whose top bits it stores.
    std::vector<const int*> pointers ((size_t) numChannels + 1, nullptr);
    if (format.isFloat())
    {
        for (int ch = 0; ch < numChannels; ++ch)
            pointers[(size_t) ch] = reinterpret_cast<const int*> (channels[ch]);
    }
    else
    {
        quantizer.quantize (channels, numSamples, integers);
        for (int ch = 0; ch < numChannels; ++ch)
            pointers[(size_t) ch] = integers[(size_t) ch].data();
    }

    if (! writer->write (pointers.data(), numSamples) || health.failed)
        throw failure();
    if (written)
        written (channels, numSamples);
}

void MasterFileWriter::close (const WrittenSink& written)
{
    if (writer == nullptr)
        return;
    if (converter != nullptr)
    {
        const int made = converter->flush();
        writeConverted (converter->outputChannels(), made, written);
        converter.reset();
    }
    // Completes the file: the last samples, the header, the flush and the close, each checked.
    writer.reset();
    if (health.failed || temporary.getFile().getSize() <= 0)
        throw failure();
}

OutputError MasterFileWriter::failure() const
{
    const auto why = health.reason.isNotEmpty() ? health.reason : juce::String ("the write failed");
    return OutputError ("cannot write output '" + destination.getFullPathName().toStdString() + "': " + why.toStdString());
}

void MasterFileWriter::commit()
{
    close();
    if (! temporary.overwriteTargetFileWithTemporary())
        throw OutputError ("cannot replace output '" + destination.getFullPathName().toStdString() + "'");
}
} // namespace quorvel::offline
