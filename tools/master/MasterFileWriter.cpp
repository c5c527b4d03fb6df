#include "MasterFileWriter.h"

#include <cmath>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
 #include <emmintrin.h>
#endif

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
           #if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
            const __m128 scale = _mm_set1_ps (8388608.0f), unscale = _mm_set1_ps (1.0f / 8388608.0f);
            const __m128 lowest = _mm_set1_ps (-8388608.0f), highest = _mm_set1_ps (8388607.0f);
            for (; i + 4 <= numSamples; i += 4)
            {
                const __m128 scaled = _mm_min_ps (_mm_max_ps (_mm_mul_ps (_mm_loadu_ps (samples + i), scale), lowest), highest);
                const __m128i step = _mm_cvtps_epi32 (scaled); // the current rounding: to nearest, ties to even
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (out + i), _mm_slli_epi32 (step, 8));
                _mm_storeu_ps (samples + i, _mm_mul_ps (_mm_cvtepi32_ps (step), unscale));
            }
           #endif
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
