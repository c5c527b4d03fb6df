#pragma once

#include <memory>
#include <vector>

namespace quorvel::offline
{
/** Converts a stream of planar float audio from one sample rate to another with libsoxr at its
    high-quality setting (about 20 bits of precision: passband flat to 0.01 dB up to 91% of the
    lower Nyquist frequency, everything above it attenuated by more than 120 dB). The output
    starts with the input's first sample (the filter's delay is taken out) and, once flushed,
    holds the input's duration at the new rate. */
class SampleRateConverter
{
public:
    SampleRateConverter (double inputRate, double outputRate, int numChannels);
    ~SampleRateConverter();

    SampleRateConverter (const SampleRateConverter&) = delete;
    SampleRateConverter& operator= (const SampleRateConverter&) = delete;

    /** Takes `numSamples` of every channel; returns how many converted samples are ready in
        outputChannels() (valid until the next call). */
    int process (const float* const* channels, int numSamples);

    /** Ends the stream: returns how many of the last converted samples are ready. */
    int flush();

    float* const* outputChannels() noexcept { return outputPointers.data(); }

private:
    int run (const float* const* channels, int numSamples);

    struct Resampler;
    std::unique_ptr<Resampler> resampler;
    double ratio;
    int numChannels;
    std::vector<std::vector<float>> output;
    std::vector<float*> outputPointers;
};
} // namespace quorvel::offline
