#include "offline/SampleQuantizer.h"

#include "dsp/SimdLanes.h"

#include <algorithm>
#include <cmath>

namespace quorvel::offline
{
namespace
{
    // Error feedback weights (newest error first) of a minimally audible five-tap shaping curve
    // for 44.1 kHz: the noise's transfer is 1 - sum(w[k] z^-(k+1)).
    constexpr std::array<float, 5> shapingWeights { 2.033f, -2.165f, 1.959f, -1.590f, 0.6149f };

    // The fed-back error is kept within a few steps: a clipped sample's error would otherwise
    // ring through the filter.
    constexpr float errorLimit = 4.0f;

    std::uint64_t mix (std::uint64_t x) noexcept // splitmix64's finaliser
    {
        x += 0x9e3779b97f4a7c15ull;
        x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
        x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
        return x ^ (x >> 31);
    }
} // namespace

std::uint32_t SampleQuantizer::Generator::next() noexcept
{
    const auto old = state;
    state = old * 6364136223846793005ull + 1442695040888963407ull;
    const auto xorShifted = (std::uint32_t) (((old >> 18u) ^ old) >> 27u);
    const auto rotation = (std::uint32_t) (old >> 59u);
    return (xorShifted >> rotation) | (xorShifted << ((32u - rotation) & 31u));
}

SampleQuantizer::SampleQuantizer (DeliveryFormat f, int numChannels)
    : format (f),
      scale (f.samples == DeliveryFormat::Samples::int16 ? 32768.0f : 8388608.0f),
      lowest (-scale),
      highest (scale - 1.0f),
      shift (f.samples == DeliveryFormat::Samples::int16 ? 16 : 8),
      channelStates ((size_t) numChannels)
{
    for (size_t ch = 0; ch < channelStates.size(); ++ch)
        channelStates[ch].random.state = mix (((std::uint64_t) format.ditherSeed << 8) + ch);
}

void SampleQuantizer::quantize (float* const* channels, int numSamples, std::vector<std::vector<int>>& steps)
{
    steps.resize (channelStates.size());
    for (size_t ch = 0; ch < channelStates.size(); ++ch)
    {
        steps[ch].resize ((size_t) numSamples);
        if (format.dither == DeliveryFormat::Dither::none && format.samples == DeliveryFormat::Samples::int24)
            roundTo24Bits (channels[ch], steps[ch].data(), numSamples);
        else
            ditherChannel (channelStates[ch], channels[ch], steps[ch].data(), numSamples);
    }
}

void SampleQuantizer::roundTo24Bits (float* samples, int* out, int numSamples) const
{
    // The nearest step of 2^-23 (ties to even), clipped to the format's range. Scaling a float by
    // 2^23 is exact, so clipping first and rounding in single precision gives the step rounding in
    // double would.
    int i = 0;
    {
        using namespace simd;
        const auto up = splat (8388608.0f), down = splat (1.0f / 8388608.0f);
        const auto low = splat (-8388608.0f), high = splat (8388607.0f);
        for (; i + 4 <= numSamples; i += 4)
        {
            const auto scaled = smaller (larger (load (samples + i) * up, low), high);
            const auto step = roundToInts (scaled); // the current rounding: to nearest, ties to even
            store (reinterpret_cast<std::int32_t*> (out + i), shiftedLeft<8> (step));
            store (samples + i, toFloats (step) * down);
        }
    }
    for (; i < numSamples; ++i)
    {
        const auto step = (int) std::nearbyint (juce::jlimit (-8388608.0f, 8388607.0f, samples[i] * 8388608.0f));
        out[i] = step * 256;
        samples[i] = (float) step / 8388608.0f;
    }
}

void SampleQuantizer::ditherChannel (ChannelState& state, float* samples, int* out, int numSamples)
{
    const bool dithered = format.dither != DeliveryFormat::Dither::none;
    const bool shaped = format.dither == DeliveryFormat::Dither::shaped;
    const float unscale = 1.0f / scale;
    auto& e = state.errors;

    for (int i = 0; i < numSamples; ++i)
    {
        float wanted = samples[i] * scale; // in steps
        if (shaped)
            wanted -= shapingWeights[0] * e[0] + shapingWeights[1] * e[1] + shapingWeights[2] * e[2] + shapingWeights[3] * e[3]
                + shapingWeights[4] * e[4];
        float noise = 0.0f;
        if (dithered)
            noise = state.random.uniform() - state.random.uniform(); // triangular on (-1, 1) steps
        const float step = std::clamp (std::nearbyint (wanted + noise), lowest, highest);
        if (shaped)
        {
            std::copy_backward (e.begin(), e.end() - 1, e.end());
            e[0] = std::clamp (step - wanted, -errorLimit, errorLimit);
        }
        out[i] = (int) step * (1 << shift);
        samples[i] = step * unscale;
    }
}
} // namespace quorvel::offline
