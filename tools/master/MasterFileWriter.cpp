#include "MasterFileWriter.h"

#include "dsp/SimdLanes.h"

#include <cmath>

namespace quorvel::tools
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

MasterFileWriter::MasterFileWriter (const juce::File& target, double sampleRate, int channels, bool asFloat)
    : destination (target), temporary (target, juce::TemporaryFile::useHiddenFile), numChannels (channels), floatingPoint (asFloat),
      integers ((size_t) channels)
{
    const auto format = formatFor (target);
    std::unique_ptr<juce::FileOutputStream> stream (temporary.getFile().createOutputStream());
    if (format == nullptr || stream == nullptr || stream->failedToOpen())
        throw OutputError ("cannot write output '" + target.getFullPathName().toStdString() + "'");

    writer.reset (format->createWriterFor (stream.get(), sampleRate, (unsigned) channels, asFloat ? 32 : 24, {}, 0));
    if (writer == nullptr)
        throw OutputError ("cannot write output '" + target.getFullPathName().toStdString() + "'");
    stream.release(); // the writer owns the stream now
}

MasterFileWriter::~MasterFileWriter()
{
    writer.reset();
    temporary.deleteTemporaryFile();
}

void MasterFileWriter::write (float* const* channels, int numSamples)
{
    if (writer == nullptr)
        throw OutputError ("cannot write output '" + destination.getFullPathName().toStdString() + "': already closed");

    // The writer takes a null-terminated list of channels: floats for a float file, else 32-bit
    // integers whose top bits it stores.
    std::vector<const int*> pointers ((size_t) numChannels + 1, nullptr);
    if (floatingPoint)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            pointers[(size_t) ch] = reinterpret_cast<const int*> (channels[ch]);
    }
    else
    {
        // 24-bit: the nearest step of 2^-23 (ties to even), clipped to the format's range. Scaling
        // a float by 2^23 is exact, so clipping first and rounding in single precision gives the
        // step rounding in double would.
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto& ints = integers[(size_t) ch];
            ints.resize ((size_t) numSamples);
            float* samples = channels[ch];
            int* out = ints.data();
            int i = 0;
            {
                using namespace simd;
                const auto scale = splat (8388608.0f), unscale = splat (1.0f / 8388608.0f);
                const auto lowest = splat (-8388608.0f), highest = splat (8388607.0f);
                for (; i + 4 <= numSamples; i += 4)
                {
                    const auto scaled = smaller (larger (load (samples + i) * scale, lowest), highest);
                    const auto step = roundToInts (scaled); // the current rounding: to nearest, ties to even
                    store (reinterpret_cast<std::int32_t*> (out + i), shiftedLeft<8> (step));
                    store (samples + i, toFloats (step) * unscale);
                }
            }
            for (; i < numSamples; ++i)
            {
                const auto step = (int) std::nearbyint (juce::jlimit (-8388608.0f, 8388607.0f, samples[i] * 8388608.0f));
                out[i] = step * 256;
                samples[i] = (float) step / 8388608.0f;
            }
            pointers[(size_t) ch] = ints.data();
        }
    }

    if (! writer->write (pointers.data(), numSamples))
        throw OutputError ("cannot write output '" + destination.getFullPathName().toStdString() + "': the disk may be full");
}

void MasterFileWriter::close()
{
    if (writer == nullptr)
        return;
    writer.reset(); // completes the header
    if (temporary.getFile().getSize() <= 0)
        throw OutputError ("cannot write output '" + destination.getFullPathName().toStdString() + "': the disk may be full");
}

void MasterFileWriter::commit()
{
    close();
    if (! temporary.overwriteTargetFileWithTemporary())
        throw OutputError ("cannot replace output '" + destination.getFullPathName().toStdString() + "'");
}
} // namespace quorvel::tools
