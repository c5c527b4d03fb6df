#include "dsp/HalfBandOversampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/SimdLanes.h"
#include "dsp/WideKernels.h"

namespace quorvel
{
using namespace simd;

namespace
{
    /** The framework's half-band equiripple designs for a 4x oversampler at maximum quality: for
    each 2x stage, the up filter and the down filter (transition width, stopband in dB). They do
    not depend on the rate, so they are designed once. */
    struct Designs
    {
        juce::dsp::FIR::Coefficients<float> up[2], down[2];

        Designs()
        {
            using Design = juce::dsp::FilterDesign<float>;
            for (int n = 0; n < 2; ++n)
            {
                const float widthUp = 0.10f * (n == 0 ? 0.5f : 1.0f);
                const float widthDown = 0.12f * (n == 0 ? 0.5f : 1.0f);
                up[n] = *Design::designFIRLowpassHalfBandEquirippleMethod (widthUp, -90.0f + 10.0f * static_cast<float> (n));
                down[n] = *Design::designFIRLowpassHalfBandEquirippleMethod (widthDown, -75.0f + 10.0f * static_cast<float> (n));
            }
        }
    };

    const Designs& designs()
    {
        static const Designs d;
        return d;
    }

    /** The pair sums of `runs` runs of four neighbouring outputs: for each tap pair, oldest first,
    (older + newer) x coefficient added to the run's sum, where the k-th output of a run reads
    older[k + j] and newer[k - j] at pair j. Each run keeps its own sum, added in the same order
    as one run alone: the runs' additions no longer wait for each other. */
    template <int runs>
    inline void pairSums (const float* pairs, int m, const float* older, const float* newer, FloatQuad (&sums)[runs]) noexcept
    {
        for (auto& sum : sums)
            sum = splat (0.0f);
        for (int j = 0; j <= m; ++j)
        {
            const FloatQuad c = splat (pairs[j]);
            for (int r = 0; r < runs; ++r)
                sums[r] = sums[r] + (load (older + 4 * r + j) + load (newer + 4 * r - j)) * c;
        }
    }

    // Outputs per loop: four runs of four keep the adder busy while each sum waits for the last.
    constexpr int runsSideBySide = 4;

} // namespace

//==============================================================================
void HalfBandOversampler::prepare (int newNumChannels, int maxBlockSize)
{
    numChannels = std::clamp (newNumChannels, 1, 2);
    maxSamples = std::max (1, maxBlockSize);

    const auto& d = designs();
    const auto toFilter = [] (const juce::dsp::FIR::Coefficients<float>& c)
    {
        // A half-band filter of 4m + 3 taps: the taps at even places form symmetric pairs around
        // the centre tap 2m + 1; those at odd places are zero.
        const auto taps = static_cast<int> (c.getFilterOrder()) + 1;
        jassert (taps % 4 == 3);
        const int m = (taps - 3) / 4;
        HalfBandFilter f;
        f.pairs.resize (static_cast<size_t> (m + 1));
        for (int j = 0; j <= m; ++j)
            f.pairs[static_cast<size_t> (j)] = c.getRawCoefficients()[2 * j];
        f.centre = c.getRawCoefficients()[2 * m + 1];
        return f;
    };

    int samplesIn = maxSamples; // at the stage's lower rate
    float latency = 0.0f;
    size_t order = 1;

    for (size_t n = 0; n < stages.size(); ++n)
    {
        auto& stage = stages[n];
        stage.up = toFilter (d.up[n]);
        stage.down = toFilter (d.down[n]);
        const auto upSpan = static_cast<size_t> (2 * stage.up.half() + 1);
        const auto downSpan = static_cast<size_t> (2 * stage.down.half() + 1);

        for (int ch = 0; ch < 2; ++ch)
        {
            const bool used = ch < numChannels;
            const auto size = [used] (size_t s) { return used ? s : 0; };
            stage.upHistory[ch].assign (size (upSpan + static_cast<size_t> (samplesIn)), 0.0f);
            stage.evenHistory[ch].assign (size (downSpan + static_cast<size_t> (samplesIn)), 0.0f);
            stage.oddHistory[ch].assign (size (static_cast<size_t> (stage.down.half() + 1 + samplesIn)), 0.0f);
            stage.oversampled[ch].assign (size (static_cast<size_t> (2 * samplesIn)), 0.0f);
        }

        // The framework's reckoning of the latency, in single precision as it does it.
        order *= 2;
        const auto stageLatency = static_cast<float> (d.up[n].getFilterOrder() + d.down[n].getFilterOrder()) * 0.5f;
        latency += stageLatency / static_cast<float> (order);
        samplesIn *= 2;
    }

    for (int ch = 0; ch < 2; ++ch)
        oversampledChannels[ch] = ch < numChannels ? stages[1].oversampled[ch].data() : nullptr;
    wide = wide::enabled();
    pairSumScratch.assign (wide ? static_cast<size_t> (2 * maxSamples) : 0, 0.0f);

    // The fractional delay that rounds the latency up to a whole number of samples (at least
    // 0.618 of a sample, where the allpass behaves well), and its allpass coefficient.
    float fractionalDelay = 1.0f - (latency - std::floor (latency));
    if (fractionalDelay == 1.0f)
        fractionalDelay = 0.0f;
    else if (fractionalDelay < 0.618f)
        fractionalDelay += 1.0f;

    fractional = fractionalDelay > 0.0f;
    delayWhole = static_cast<int> (std::floor (fractionalDelay));
    float delayFraction = fractionalDelay - static_cast<float> (delayWhole);
    if (delayFraction < 0.618f && delayWhole >= 1)
    {
        delayFraction += 1.0f;
        --delayWhole;
    }
    allpass = (1.0f - delayFraction) / (1.0f + delayFraction);
    wholeDelayOnly = delayFraction == 0.0f;
    delayKept = delayWhole + 1;
    for (int ch = 0; ch < 2; ++ch)
        delayLine[ch].assign (ch < numChannels ? static_cast<size_t> (delayKept + maxSamples) : 0, 0.0f);

    latencySamples = juce::roundToInt (latency + fractionalDelay);
    reset();
}

void HalfBandOversampler::reset() noexcept
{
    for (auto& stage : stages)
        for (int ch = 0; ch < 2; ++ch)
            for (auto* v : { &stage.upHistory[ch], &stage.evenHistory[ch], &stage.oddHistory[ch], &stage.oversampled[ch] })
                std::fill (v->begin(), v->end(), 0.0f);

    for (auto& line : delayLine)
        std::fill (line.begin(), line.end(), 0.0f);
    allpassState[0] = allpassState[1] = 0.0f;
}

//==============================================================================
// Up, at each input sample x[i] (the filter sees 2 x[i]): the even output is the sum over the
// tap pairs, oldest pair first, of (older + newer) x coefficient, and the odd output is the
// centre tap's product. `history` holds the last 2m + 1 scaled inputs, then room for this block.
void HalfBandOversampler::upsample (const HalfBandFilter& filter, float* history, const float* input, int numSamples, float* output) noexcept
{
    const int m = filter.half();
    const int span = 2 * m + 1;
    const float* pairs = filter.pairs.data();
    float* h = history;

    for (int i = 0; i < numSamples; ++i)
        h[span + i] = 2.0f * input[i];

    const FloatQuad centre = splat (filter.centre);
    int i = 0;
    if (wide)
    {
        i = wide::halfBandPairSums (pairs, m, h, h + span, numSamples, pairSumScratch.data());
        for (int k = 0; k < i; ++k)
        {
            output[2 * k] = pairSumScratch[(size_t) k];
            output[2 * k + 1] = h[k + m + 1] * filter.centre;
        }
    }
    for (; i + 4 * runsSideBySide <= numSamples; i += 4 * runsSideBySide)
    {
        FloatQuad sums[runsSideBySide];
        pairSums (pairs, m, h + i, h + i + span, sums);
        for (int r = 0; r < runsSideBySide; ++r)
            storeInterleaved (output + 2 * (i + 4 * r), sums[r], load (h + i + 4 * r + m + 1) * centre);
    }
    for (; i + 4 <= numSamples; i += 4)
    {
        FloatQuad sums[1];
        pairSums (pairs, m, h + i, h + i + span, sums);
        storeInterleaved (output + 2 * i, sums[0], load (h + i + m + 1) * centre);
    }

    for (; i < numSamples; ++i)
    {
        float sum = 0.0f;
        for (int j = 0; j <= m; ++j)
            sum += (h[i + j] + h[i + span - j]) * pairs[j];

        output[2 * i] = sum;
        output[2 * i + 1] = h[i + m + 1] * filter.centre;
    }

    std::memmove (h, h + numSamples, sizeof (float) * static_cast<size_t> (span));
}

// Down, for each output y[i] from the inputs x[2i] and x[2i + 1]: the sum over the tap pairs of
// the even inputs, oldest pair first, then the centre tap times the odd input 2m + 1 places back.
// `even` holds the last 2m + 1 even inputs and `odd` the last m + 1 odd ones, then this block's.
void HalfBandOversampler::downsample (const HalfBandFilter& filter, float* even, float* odd, const float* input, int numSamples,
                                      float* output) noexcept
{
    const int m = filter.half();
    const int span = 2 * m + 1;
    const float* pairs = filter.pairs.data();

    for (int i = 0; i < numSamples; ++i)
    {
        even[span + i] = input[2 * i];
        odd[m + 1 + i] = input[2 * i + 1];
    }

    const FloatQuad centre = splat (filter.centre);
    int i = 0;
    if (wide)
    {
        i = wide::halfBandPairSums (pairs, m, even, even + span, numSamples, pairSumScratch.data());
        for (int k = 0; k < i; ++k)
            output[k] = pairSumScratch[(size_t) k] + odd[k] * filter.centre;
    }
    for (; i + 4 * runsSideBySide <= numSamples; i += 4 * runsSideBySide)
    {
        FloatQuad sums[runsSideBySide];
        pairSums (pairs, m, even + i, even + i + span, sums);
        for (int r = 0; r < runsSideBySide; ++r)
            store (output + i + 4 * r, sums[r] + load (odd + i + 4 * r) * centre);
    }
    for (; i + 4 <= numSamples; i += 4)
    {
        FloatQuad sums[1];
        pairSums (pairs, m, even + i, even + i + span, sums);
        store (output + i, sums[0] + load (odd + i) * centre);
    }

    for (; i < numSamples; ++i)
    {
        float sum = 0.0f;
        for (int j = 0; j <= m; ++j)
            sum += (even[i + j] + even[i + span - j]) * pairs[j];

        output[i] = sum + odd[i] * filter.centre;
    }

    std::memmove (even, even + numSamples, sizeof (float) * static_cast<size_t> (span));
    std::memmove (odd, odd + numSamples, sizeof (float) * static_cast<size_t> (m + 1));
}

//==============================================================================
juce::dsp::AudioBlock<float> HalfBandOversampler::processSamplesUp (const float* const* input, int numSamples) noexcept
{
    numSamples = std::clamp (numSamples, 0, maxSamples);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto& first = stages[0];
        auto& second = stages[1];
        upsample (first.up, first.upHistory[ch].data(), input[ch], numSamples, first.oversampled[ch].data());
        upsample (second.up, second.upHistory[ch].data(), first.oversampled[ch].data(), 2 * numSamples, second.oversampled[ch].data());
    }

    return juce::dsp::AudioBlock<float> (oversampledChannels, static_cast<size_t> (numChannels), static_cast<size_t> (factor * numSamples));
}

void HalfBandOversampler::processSamplesDown (float* const* output, int numSamples) noexcept
{
    numSamples = std::clamp (numSamples, 0, maxSamples);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto& first = stages[0];
        auto& second = stages[1];
        downsample (second.down, second.evenHistory[ch].data(), second.oddHistory[ch].data(), second.oversampled[ch].data(), 2 * numSamples,
                    first.oversampled[ch].data());
        downsample (first.down, first.evenHistory[ch].data(), first.oddHistory[ch].data(), first.oversampled[ch].data(), numSamples, output[ch]);
    }

    if (! fractional)
        return;

    // The allpass fractional delay: y[n] = x[n - D - 1] + a (x[n - D] - y[n - 1]). Each channel's
    // inputs follow the D + 1 before the block in its line, so x[n - D - 1] of the block's i-th
    // output is line[i]; the channels' recursions run side by side.
    const int kept = delayKept;
    float* lines[2] = { delayLine[0].data(), numChannels > 1 ? delayLine[1].data() : nullptr };
    for (int ch = 0; ch < numChannels; ++ch)
        std::copy (output[ch], output[ch] + numSamples, lines[ch] + kept);

    const float a = allpass;
    if (wholeDelayOnly)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            std::copy (lines[ch] + 1, lines[ch] + 1 + numSamples, output[ch]);
    }
    else if (numChannels == 2)
    {
        const float* line0 = lines[0];
        const float* line1 = lines[1];
        float* y0 = output[0];
        float* y1 = output[1];
        float state0 = allpassState[0], state1 = allpassState[1];
        for (int i = 0; i < numSamples; ++i)
        {
            state0 = line0[i] + a * (line0[i + 1] - state0);
            state1 = line1[i] + a * (line1[i + 1] - state1);
            y0[i] = state0;
            y1[i] = state1;
        }
        allpassState[0] = state0;
        allpassState[1] = state1;
    }
    else
    {
        const float* line = lines[0];
        float* y = output[0];
        float state = allpassState[0];
        for (int i = 0; i < numSamples; ++i)
            y[i] = state = line[i] + a * (line[i + 1] - state);
        allpassState[0] = state;
    }

    for (int ch = 0; ch < numChannels; ++ch)
        std::memmove (lines[ch], lines[ch] + numSamples, sizeof (float) * static_cast<size_t> (kept));
}
} // namespace quorvel
