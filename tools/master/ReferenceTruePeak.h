#pragma once

#include <array>
#include <vector>

namespace quorvel::tools
{
/** A true-peak reading finer than a loudness meter's: every channel interpolated at 16 times the
    sample rate with a Kaiser-windowed sinc of 64 taps per phase, and the largest magnitude of the
    interpolated signal kept. Fed in order, block by block; the reading covers everything fed
    (the last half kernel of samples is read against the silence that follows the end). */
class ReferenceTruePeakMeter
{
public:
    static constexpr int oversampling = 16;
    static constexpr int halfTaps = 32;
    static constexpr int taps = 2 * halfTaps;

    explicit ReferenceTruePeakMeter (int numChannels);

    void add (const float* const* channels, int numSamples);

    /** Largest interpolated magnitude so far, linear, over all channels (tail included). */
    double peak() const;
    double peakDb() const;

private:
    void scan (int channel, const float* history, int count);

    struct alignas (16) PhaseRow { std::array<float, oversampling> h; };
    std::array<PhaseRow, taps> kernel {}; // kernel[k].h[p]: weight of sample k for the point p/16 after sample halfTaps - 1

    int numChannels;
    std::vector<std::vector<float>> history; // per channel: the last taps - 1 samples, then the new block
    std::vector<double> largest;
};
} // namespace quorvel::tools
