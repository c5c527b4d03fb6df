#include "offline/SampleRateConverter.h"

#include <soxr.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace quorvel::offline
{
struct SampleRateConverter::Resampler
{
    soxr_t handle = nullptr;
    ~Resampler() { soxr_delete (handle); }
};

SampleRateConverter::SampleRateConverter (double inputRate, double outputRate, int channels)
    : resampler (std::make_unique<Resampler>()),
      ratio (outputRate / inputRate),
      numChannels (channels),
      output ((size_t) channels),
      outputPointers ((size_t) channels, nullptr)
{
    const auto io = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const auto quality = soxr_quality_spec (SOXR_HQ, 0);
    const auto runtime = soxr_runtime_spec (1); // one thread: the same output on every machine
    soxr_error_t error = nullptr;
    resampler->handle = soxr_create (inputRate, outputRate, (unsigned) channels, &error, &io, &quality, &runtime);
    if (error != nullptr || resampler->handle == nullptr)
        throw std::runtime_error (std::string ("cannot convert the sample rate: ") + (error != nullptr ? error : "unknown error"));
}

SampleRateConverter::~SampleRateConverter() = default;

int SampleRateConverter::process (const float* const* channels, int numSamples)
{
    return numSamples > 0 ? run (channels, numSamples) : 0;
}

int SampleRateConverter::flush()
{
    return run (nullptr, 0);
}

int SampleRateConverter::run (const float* const* channels, int numSamples)
{
    // Room for what this input makes plus what the filter still holds; grown and called again
    // whenever the converter fills it.
    size_t capacity = (size_t) std::ceil ((double) numSamples * ratio) + 4096;
    size_t produced = 0, consumed = 0;
    std::vector<const float*> in ((size_t) numChannels, nullptr);

    for (;;)
    {
        for (auto& o : output)
            if (o.size() < capacity)
                o.resize (capacity);
        for (int ch = 0; ch < numChannels; ++ch)
        {
            outputPointers[(size_t) ch] = output[(size_t) ch].data() + produced;
            if (channels != nullptr)
                in[(size_t) ch] = channels[ch] + consumed;
        }

        size_t done = 0, made = 0;
        const auto room = capacity - produced;
        const auto error = soxr_process (resampler->handle, channels != nullptr ? (soxr_in_t) in.data() : nullptr, (size_t) numSamples - consumed,
                                         &done, (soxr_out_t) outputPointers.data(), room, &made);
        if (error != nullptr)
            throw std::runtime_error (std::string ("cannot convert the sample rate: ") + error);
        consumed += done;
        produced += made;
        // Input is taken whole once there was room to spare; the end of the stream is out once a
        // call makes nothing more.
        if (channels != nullptr ? (made < room && consumed >= (size_t) numSamples) : made == 0)
            break;
        if (produced + 1024 > capacity)
            capacity *= 2;
    }

    for (int ch = 0; ch < numChannels; ++ch)
        outputPointers[(size_t) ch] = output[(size_t) ch].data();
    return (int) produced;
}
} // namespace quorvel::offline
