#include "dsp/MasteringChain.h"

#include "dsp/SimdLanes.h"
#include "dsp/VectorMath.h"
#include "dsp/WideKernels.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvel
{
namespace
{
    constexpr double pi = 3.14159265358979323846;

    /** Character offsets (low shelf, high shelf) in dB for the style setting. */
    struct CharacterTilt
    {
        double lowShelfDb, highShelfDb;
    };

    CharacterTilt characterTilt (int style) noexcept
    {
        switch (style)
        {
            case 0:
                return { 0.65, -0.7 }; // Warm
            case 2:
                return { -0.3, 0.8 }; // Open
            default:
                return { 0.0, 0.0 }; // Balanced and anything unknown
        }
    }

    /** `function` of each of `n` values, two lanes at a time, into `out`. */
    template <typename Function>
    void forEachPair (const double* in, double* out, int n, Function&& function) noexcept
    {
        int k = 0;
        for (; k + 2 <= n; k += 2)
            simd::store (out + k, function (simd::load (in + k)));
        if (k < n)
            out[k] = simd::lane (function (simd::splat (in[k])), 0);
    }

    /** An input sample as the chain takes it in: one that is not finite enters as silence, and one
    beyond +-32 (30 dB over full scale, as far as the processor's own input cleaning lets anything
    through) is limited there, so that no gain inside the chain can overflow. */
    inline float enteringSample (float x) noexcept
    {
        return std::isfinite (x) ? std::clamp (x, -32.0f, 32.0f) : 0.0f;
    }

    float decibelsToGain (double db) noexcept
    {
        return static_cast<float> (std::pow (10.0, 0.05 * db));
    }

    /** The gains of reductions in dB, 10^(-0.05 x reductionDb), for the per-sample gain computers,
    two at a time: as an exponential, which agrees with the general power to about 1e-14
    (relative), far below what the single-precision audio resolves. */
    void gainsOfReductions (const double* reductionDb, double* gains, int n) noexcept
    {
        constexpr double minusLn10Over20 = -0.11512925464970228420; // -ln(10) / 20
        forEachPair (reductionDb, gains, n, [] (simd::DoublePair r) { return simd::exp (simd::splat (minusLn10Over20) * r); });
    }
} // namespace

MasteringChain::MasteringChain() = default;
MasteringChain::~MasteringChain() = default;

void MasteringChain::prepare (double newSampleRate, int maxBlockSize, int newNumChannels)
{
    sampleRate = newSampleRate;
    numChannels = juce::jlimit (1, 2, newNumChannels);
    maxBlockSize = std::max (1, maxBlockSize);

    oversampler.prepare (numChannels, maxBlockSize);
    wide = wide::enabled();
    modelPeaks.assign ((size_t) maxBlockSize, 0.0f);

    // 3 ms of look-ahead at four times the rate, a whole number of host samples.
    const int lookaheadSamples = 4 * static_cast<int> (std::ceil (0.003 * sampleRate));
    lookaheadLimiter.prepare (lookaheadSamples, numChannels);
    truePeakLimiter.prepare (sampleRate, numChannels);
    latencySamples = lookaheadSamples / 4 + truePeakLimiter.getDelaySamples() + oversampler.getLatencySamples();

    dryDelay.prepare (numChannels, latencySamples, std::min (maxBlockSize, 256)); // longer blocks are delayed in pieces

    const auto rampSteps = static_cast<int> (std::floor (0.035 * sampleRate));
    for (auto* ramp : { &inputGain, &loudnessGain, &amountMix, &widthMix, &bypassMix, &matchMix })
        ramp->reset (rampSteps);

    for (auto* ramp : { &inputGain, &loudnessGain, &amountMix, &widthMix })
        ramp->setCurrentAndTargetValue (1.0f);
    for (auto* ramp : { &bypassMix, &matchMix })
        ramp->setCurrentAndTargetValue (0.0f);

    reset();
}

void MasteringChain::reset()
{
    for (auto& filter : filters)
        filter.reset();

    oversampler.reset();

    lookaheadLimiter.reset();
    dryDelay.reset();
    truePeakLimiter.reset();

    levelPower = highPower = 0.0;
    dryPower = wetPower = 1.0e-12;
    compressorGain = matchGain = 1.0f;

    deessLowpassState[0] = deessLowpassState[1] = 0.0f;
    compressorReductionDb = limiterReductionDb = deesserReductionDb = 0.0f;
}

void MasteringChain::update (const SettingsSnapshot& newSettings)
{
    settings = newSettings;

    const auto tilt = characterTilt (settings.style);
    designBiquad (filters[highPassFilter], BiquadType::highPass, sampleRate, settings.highpass, 0.7071, 0.0);
    designBiquad (filters[lowShelfFilter], BiquadType::lowShelf, sampleRate, 110.0, 0.7071, settings.bass + tilt.lowShelfDb);
    designBiquad (filters[lowMidFilter], BiquadType::peaking, sampleRate, 650.0, 0.65, settings.mids);
    designBiquad (filters[highShelfFilter], BiquadType::highShelf, sampleRate, 8500.0, 0.7071, settings.treble + tilt.highShelfDb);
    designBiquad (filters[presenceFilter], BiquadType::peaking, sampleRate, 3200.0, 0.75, settings.presence);

    const double loudnessDb = juce::jlimit (-18.0, 24.0, static_cast<double> (settings.target) - settings.calibration);

    inputGain.setTargetValue (decibelsToGain (settings.input));
    loudnessGain.setTargetValue (decibelsToGain (loudnessDb));
    amountMix.setTargetValue (static_cast<float> (settings.amount * 0.01));
    widthMix.setTargetValue (static_cast<float> (settings.width * 0.01));
    bypassMix.setTargetValue (settings.bypass ? 1.0f : 0.0f);
    matchMix.setTargetValue (settings.match ? 1.0f : 0.0f);
}

void MasteringChain::equaliseSlice (float* const* data, const float* trims, int n, double split, ToneSlice& slice) noexcept
{
    const BiquadCoefficients c0 = filters[0].current, c1 = filters[1].current, c2 = filters[2].current, c3 = filters[3].current,
                             c4 = filters[4].current;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        double s[numFilters][2];
        for (int f = 0; f < numFilters; ++f)
        {
            s[f][0] = filters[f].z1[ch];
            s[f][1] = filters[f].z2[ch];
        }
        float lowpass = deessLowpassState[ch];
        const float* in = data[ch];

        for (int k = 0; k < n; ++k)
        {
            const float x = trims[k] * enteringSample (in[k]);
            slice.trimmed[ch][k] = x;

            float e = BiquadSection::tick (c0, s[0][0], s[0][1], x);
            e = BiquadSection::tick (c1, s[1][0], s[1][1], e);
            e = BiquadSection::tick (c2, s[2][0], s[2][1], e);
            e = BiquadSection::tick (c3, s[3][0], s[3][1], e);
            e = BiquadSection::tick (c4, s[4][0], s[4][1], e);
            slice.equalised[ch][k] = e;

            lowpass = static_cast<float> (lowpass * split + (1.0 - split) * e);
            const float h = e - lowpass;
            slice.high[ch][k] = h;

            const double e2 = static_cast<double> (e) * static_cast<double> (e);
            const double h2 = static_cast<double> (h) * static_cast<double> (h);
            slice.sumFull[k] = ch == 0 ? 0.0 + e2 : slice.sumFull[k] + e2;
            slice.sumHigh[k] = ch == 0 ? 0.0 + h2 : slice.sumHigh[k] + h2;
        }

        for (int f = 0; f < numFilters; ++f)
        {
            filters[f].z1[ch] = s[f][0];
            filters[f].z2[ch] = s[f][1];
        }
        deessLowpassState[ch] = lowpass;
    }
}

// The same arithmetic as equaliseSlice, with the left channel in the first and the right channel
// in the second lane: every operation is the one the scalar code performs, in the same order and
// precision, so both give the same bits. The two channels' filter recursions no longer wait for
// each other.
void MasteringChain::equaliseStereoSlice (const float* left, const float* right, const float* trims, int n, double split, ToneSlice& slice) noexcept
{
    using simd::DoublePair;
    using simd::FloatQuad;

    for (int k = 0; k < n; ++k)
    {
        slice.trimmed[0][k] = trims[k] * enteringSample (left[k]);
        slice.trimmed[1][k] = trims[k] * enteringSample (right[k]);
    }

    if (wide)
    {
        double coefficients[numFilters][5], z1[numFilters][2], z2[numFilters][2];
        for (int f = 0; f < numFilters; ++f)
        {
            const auto& c = filters[f].current;
            const double values[5] = { c.b0, c.b1, c.b2, c.a1, c.a2 };
            std::copy (values, values + 5, coefficients[f]);
            std::copy (filters[f].z1, filters[f].z1 + 2, z1[f]);
            std::copy (filters[f].z2, filters[f].z2 + 2, z2[f]);
        }
        wide::equaliseStereo (coefficients, z1, z2, deessLowpassState, split, slice.trimmed[0], slice.trimmed[1], n, slice.equalised[0],
                              slice.equalised[1], slice.high[0], slice.high[1], slice.sumFull, slice.sumHigh);
        for (int f = 0; f < numFilters; ++f)
        {
            std::copy (z1[f], z1[f] + 2, filters[f].z1);
            std::copy (z2[f], z2[f] + 2, filters[f].z2);
        }
        return;
    }

    DoublePair b0[numFilters], b1[numFilters], b2[numFilters], a1[numFilters], a2[numFilters];
    DoublePair z1[numFilters], z2[numFilters];
    for (int f = 0; f < numFilters; ++f)
    {
        const auto& c = filters[f].current;
        b0[f] = simd::splat (c.b0);
        b1[f] = simd::splat (c.b1);
        b2[f] = simd::splat (c.b2);
        a1[f] = simd::splat (c.a1);
        a2[f] = simd::splat (c.a2);
        z1[f] = simd::load (filters[f].z1);
        z2[f] = simd::load (filters[f].z2);
    }

    const DoublePair splitPair = simd::splat (split);
    const DoublePair restPair = simd::splat (1.0 - split);
    FloatQuad lowpass = simd::quadOf (deessLowpassState[0], deessLowpassState[1], 0.0f, 0.0f);

    for (int k = 0; k < n; ++k)
    {
        const float x0 = slice.trimmed[0][k];
        const float x1 = slice.trimmed[1][k];

        FloatQuad e = simd::quadOf (x0, x1, 0.0f, 0.0f);
        for (int f = 0; f < numFilters; ++f)
        {
            const DoublePair y = simd::lowerToDoubles (e);
            const DoublePair out = b0[f] * y + z1[f];
            z1[f] = (b1[f] * y - a1[f] * out) + z2[f];
            z2[f] = b2[f] * y - a2[f] * out;
            e = simd::toFloats (out);
        }

        const DoublePair ed = simd::lowerToDoubles (e);
        lowpass = simd::toFloats (simd::lowerToDoubles (lowpass) * splitPair + restPair * ed);
        const FloatQuad h = e - lowpass;
        const DoublePair hd = simd::lowerToDoubles (h);

        slice.equalised[0][k] = simd::lane (e, 0);
        slice.equalised[1][k] = simd::lane (e, 1);
        slice.high[0][k] = simd::lane (h, 0);
        slice.high[1][k] = simd::lane (h, 1);

        const DoublePair e2 = ed * ed, h2 = hd * hd;
        slice.sumFull[k] = (0.0 + simd::lane (e2, 0)) + simd::lane (e2, 1);
        slice.sumHigh[k] = (0.0 + simd::lane (h2, 0)) + simd::lane (h2, 1);
    }

    for (int f = 0; f < numFilters; ++f)
    {
        simd::store (filters[f].z1, z1[f]);
        simd::store (filters[f].z2, z2[f]);
    }
    deessLowpassState[0] = simd::lane (lowpass, 0);
    deessLowpassState[1] = simd::lane (lowpass, 1);
}

MasteringChain::ToneAndDynamicsCoefficients MasteringChain::toneAndDynamicsCoefficients() const noexcept
{
    // Time constants (s): the filters' glide, the compressor's attack and release, the detectors.
    constexpr double glideSeconds = 0.018, attackSeconds = 0.02, releaseSeconds = 0.18, detectorSeconds = 0.01;
    // The de-esser's band split (Hz), at most a fifth of the rate.
    constexpr double deesserSplitHz = 5500.0;
    // The compressor's threshold (dBFS of the mean square) and ratio go down and up with dynamics.
    constexpr double thresholdAtNoneDb = -8.0, thresholdSpanDb = 23.0, ratioSpan = 2.8;

    const double fs = sampleRate;
    const double d = settings.dynamics * 0.01;
    ToneAndDynamicsCoefficients c;
    c.glide = 1.0 - std::exp (-1.0 / (glideSeconds * fs));
    c.attack = std::exp (-1.0 / (attackSeconds * fs));
    c.release = std::exp (-1.0 / (releaseSeconds * fs));
    c.detector = std::exp (-1.0 / (detectorSeconds * fs));
    c.split = std::exp (-2.0 * pi * std::min (0.2 * fs, deesserSplitHz) / fs);
    c.threshold = thresholdAtNoneDb - thresholdSpanDb * d;
    c.slope = 1.0 - 1.0 / (1.0 + ratioSpan * d);
    c.compressing = ! (d < 0.0001);
    c.deess = settings.deess;
    return c;
}

void MasteringChain::processToneAndDynamics (juce::AudioBuffer<float>& buffer, int numSamples)
{
    if (numSamples <= 0)
        return;

    const auto coefficients = toneAndDynamicsCoefficients();
    float* data[2] = { buffer.getWritePointer (0), numChannels > 1 ? buffer.getWritePointer (1) : nullptr };

    // The block is worked in slices, each stage over the whole slice before the next: every
    // sample goes through the same arithmetic in the same order as one sample at a time, but the
    // logarithms and powers of neighbouring samples no longer wait for each other.
    ToneSlice slice;
    for (int start = 0; start < numSamples; start += toneSliceLength)
    {
        const int n = std::min (toneSliceLength, numSamples - start);
        float* const sliced[2] = { data[0] + start, numChannels > 1 ? data[1] + start : nullptr };
        equaliseAndSplit (sliced, n, coefficients, slice);
        detectLevels (n, coefficients.detector, slice);
        compressorGains (n, coefficients, slice);
        deesserGains (n, coefficients.deess, slice);
        applyGainsWidthAndAmount (sliced, n, slice);
        followReductionMeters (n, slice);
    }
}

void MasteringChain::equaliseAndSplit (float* const* data, int n, const ToneAndDynamicsCoefficients& c, ToneSlice& slice) noexcept
{
    // Trim, the five filters and the de-esser's band split. While no filter glides, each channel
    // runs through the slice on its own with the filter states held locally.
    bool gliding = false;
    for (auto& filter : filters)
        gliding = gliding || ! filter.settled;

    if (! gliding)
    {
        float trims[toneSliceLength];
        for (int k = 0; k < n; ++k)
            trims[k] = inputGain.getNextValue();

        if (numChannels == 2)
            equaliseStereoSlice (data[0], data[1], trims, n, c.split, slice);
        else
            equaliseSlice (data, trims, n, c.split, slice);
        return;
    }

    for (int k = 0; k < n; ++k)
    {
        const float t = inputGain.getNextValue();

        for (auto& filter : filters)
            filter.glide (c.glide);

        double full = 0.0, hi = 0.0;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float x = t * enteringSample (data[ch][k]);
            slice.trimmed[ch][k] = x;

            float e = x;
            for (auto& filter : filters)
                e = filter.processSample (ch, e);
            slice.equalised[ch][k] = e;

            const auto lp = static_cast<float> (deessLowpassState[ch] * c.split + (1.0 - c.split) * e);
            deessLowpassState[ch] = lp;
            const float h = e - lp;
            slice.high[ch][k] = h;

            full += static_cast<double> (e) * static_cast<double> (e);
            hi += static_cast<double> (h) * static_cast<double> (h);
        }
        slice.sumFull[k] = full;
        slice.sumHigh[k] = hi;
    }
}

void MasteringChain::detectLevels (int n, double detector, ToneSlice& slice) noexcept
{
    // Mean-square detectors on the mean of the channels' squares: the whole signal and its high
    // band, side by side in one recursion.
    const simd::DoublePair keep = simd::splat (detector), share = simd::splat (1.0 - detector);
    const simd::DoublePair perChannel = simd::splat (1.0 / numChannels); // exact for one and two channels
    simd::DoublePair powers = simd::pairOf (levelPower, highPower);
    for (int k = 0; k < n; ++k)
    {
        powers = keep * powers + share * simd::pairOf (slice.sumFull[k], slice.sumHigh[k]) * perChannel;
        slice.levels[k] = simd::lane (powers, 0);
        slice.highs[k] = simd::lane (powers, 1);
    }
    levelPower = simd::lane (powers, 0);
    highPower = simd::lane (powers, 1);
}

void MasteringChain::compressorGains (int n, const ToneAndDynamicsCoefficients& c, ToneSlice& slice) noexcept
{
    // Static curve with a 6 dB soft knee (3 dB either side of the threshold), then attack and
    // release.
    constexpr double halfKneeDb = 3.0, kneeCurveDivisor = 12.0; // (over + 3)^2 / (4 * 3) inside the knee
    if (! c.compressing)
        std::fill (slice.gainTargets, slice.gainTargets + n, 1.0);
    else
    {
        double levelsDb[toneSliceLength], reductions[toneSliceLength];
        forEachPair (slice.levels, levelsDb, n,
                     [] (simd::DoublePair power) { return simd::splat (10.0) * simd::log10 (simd::larger (power, simd::splat (1.0e-18))); });
        for (int k = 0; k < n; ++k)
        {
            const double over = static_cast<float> (levelsDb[k]) - c.threshold;
            reductions[k] = over < -halfKneeDb ? 0.0
                                               : c.slope * (over > halfKneeDb ? over : (over + halfKneeDb) * (over + halfKneeDb) / kneeCurveDivisor);
        }
        gainsOfReductions (reductions, slice.gainTargets, n);
    }

    // Attack where the gain must fall, release where it may rise. Each sample's share of its
    // target is taken for both first, so that the recursion only chooses between them.
    double attackShares[toneSliceLength], releaseShares[toneSliceLength];
    for (int k = 0; k < n; ++k)
    {
        attackShares[k] = (1.0 - c.attack) * slice.gainTargets[k];
        releaseShares[k] = (1.0 - c.release) * slice.gainTargets[k];
    }
    float gain = compressorGain;
    for (int k = 0; k < n; ++k)
    {
        const double previous = gain;
        const double attacked = attackShares[k] + c.attack * previous;
        const double released = releaseShares[k] + c.release * previous;
        gain = static_cast<float> (previous > slice.gainTargets[k] ? attacked : released);
        slice.gains[k] = gain;
    }
    compressorGain = gain;
}

void MasteringChain::deesserGains (int n, double deess, ToneSlice& slice) noexcept
{
    // The high band's share of the power: from 12 % up, 30 dB per unit of share, at most 10 dB,
    // scaled by the de-esser's amount. At none, nothing to work out.
    if (deess == 0.0)
    {
        std::fill (slice.deessDbs, slice.deessDbs + n, 0.0f);
        std::fill (slice.deessGains, slice.deessGains + n, 1.0f);
        return;
    }

    constexpr double startingShare = 0.12, dbPerShare = 30.0, mostDb = 10.0;
    double reductions[toneSliceLength], gains[toneSliceLength];
    for (int k = 0; k < n; ++k)
    {
        const auto share = static_cast<float> (slice.highs[k] / std::max (slice.levels[k], 1.0e-15));
        const auto deessDb = static_cast<float> (std::min (std::max ((share - startingShare) * dbPerShare, 0.0), mostDb) * deess * 0.01);
        slice.deessDbs[k] = deessDb;
        reductions[k] = deessDb;
    }
    gainsOfReductions (reductions, gains, n);
    for (int k = 0; k < n; ++k)
        slice.deessGains[k] = static_cast<float> (gains[k]);
}

void MasteringChain::applyGainsWidthAndAmount (float* const* data, int n, const ToneSlice& slice) noexcept
{
    for (int k = 0; k < n; ++k)
    {
        const float a = amountMix.getNextValue();
        const float w = widthMix.getNextValue();
        const float q = slice.deessGains[k];

        float v[2];
        for (int ch = 0; ch < numChannels; ++ch)
            v[ch] = (slice.equalised[ch][k] + (q - 1.0f) * slice.high[ch][k]) * slice.gains[k];

        if (numChannels == 2)
        {
            const float mid = (v[0] + v[1]) * 0.5f;
            const float side = (v[0] - v[1]) * 0.5f * w;
            v[0] = mid + side;
            v[1] = mid - side;
        }

        for (int ch = 0; ch < numChannels; ++ch)
            data[ch][k] = (v[ch] - slice.trimmed[ch][k]) * a + slice.trimmed[ch][k];
    }
}

void MasteringChain::followReductionMeters (int n, ToneSlice& slice) noexcept
{
    // The reduction meters rise at once and fall by this much per sample.
    constexpr float fallPerSample = 0.9997f;
    // What the meter shows: the compressor's gain in dB, four at a time (to a few units in the
    // last place of a float).
    int k = 0;
    for (; k + 4 <= n; k += 4)
        simd::store (slice.reductionDbs + k,
                     simd::splat (-20.0f) * simd::log10 (simd::larger (simd::load (slice.gains + k), simd::splat (1.0e-9f))));
    for (; k < n; ++k)
        slice.reductionDbs[k] = -20.0f * simd::lane (simd::log10 (simd::splat (std::max (slice.gains[k], 1.0e-9f))), 0);

    for (int k = 0; k < n; ++k)
    {
        compressorReductionDb = std::max (slice.reductionDbs[k], compressorReductionDb * fallPerSample);
        deesserReductionDb = std::max (slice.deessDbs[k], deesserReductionDb * fallPerSample);
    }
}

void MasteringChain::process (juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>& delayedDry, int numSamples,
                              LimiterInputTap* limiterTap, ToneStageStore* toneStore)
{
    if (numSamples <= 0)
        return;

    delayDry (buffer, delayedDry, numSamples);
    if (toneStore != nullptr && toneStore->replays())
        toneStore->take (buffer.getArrayOfWritePointers(), numChannels, numSamples, compressorReductionDb, deesserReductionDb);
    else
    {
        processToneAndDynamics (buffer, numSamples);
        if (toneStore != nullptr)
            toneStore->keep (buffer.getArrayOfReadPointers(), numChannels, numSamples, compressorReductionDb, deesserReductionDb);
    }
    applyLoudnessAndMatch (buffer, delayedDry, numSamples);

    {
        const auto threshold = static_cast<float> (std::pow (10.0, 0.05 * (limiterCeiling() - 0.45)));
        auto oversampled = oversampler.processSamplesUp (buffer.getArrayOfReadPointers(), numSamples);
        if (limiterTap != nullptr && numSamples <= static_cast<int> (modelPeaks.size()))
        {
            // Each sample's peak as the limiter sees it: the largest of its four oversampled values
            // over the channels.
            static_assert (HalfBandOversampler::factor == 4);
            const float* first = oversampled.getChannelPointer (0);
            const float* second = oversampled.getChannelPointer (oversampled.getNumChannels() - 1);
            for (int k = 0; k < numSamples; ++k)
            {
                const simd::FloatQuad both = simd::larger (simd::magnitude (simd::load (first + 4 * k)), simd::magnitude (simd::load (second + 4 * k)));
                const simd::FloatQuad pairs = simd::larger (both, simd::halvesSwapped (both));
                modelPeaks[(size_t) k] = std::max ({ 1.0e-10f, simd::lane (pairs, 0), simd::lane (pairs, 1) });
            }
            limiterTap->add (buffer.getArrayOfReadPointers(), modelPeaks.data(), numSamples, threshold);
        }
        const auto release = static_cast<float> (std::exp (-1.0 / (4.0 * sampleRate * 0.09)));
        lookaheadLimiter.process (oversampled, threshold, release);
        oversampler.processSamplesDown (buffer.getArrayOfWritePointers(), numSamples);
    }

    truePeakLimiter.process (buffer, numSamples, limiterCeiling());

    limiterReductionDb = -20.0f * std::log10 (std::max (lookaheadLimiter.getGain(), 1.0e-9f))
        - 20.0f * std::log10 (std::max (truePeakLimiter.getGain(), 1.0e-9f));

    crossfadeBypass (buffer, delayedDry, numSamples);
}

void MasteringChain::delayDry (juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>& delayedDry, int numSamples) noexcept
{
    // Non-finite or absurd input would poison every filter and detector.
    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* in = buffer.getWritePointer (ch);
        for (int j = 0; j < numSamples; ++j)
            in[j] = enteringSample (in[j]);
    }
    dryDelay.process (buffer.getArrayOfReadPointers(), delayedDry.getArrayOfWritePointers(), numSamples);
}

void MasteringChain::applyLoudnessAndMatch (juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& delayedDry, int numSamples) noexcept
{
    // The gain match follows the ratio of the delayed input's power to the loudness stage's output
    // power, each a one-pole mean over a second, with a one-pole of the same time on the ratio's
    // square root. It is followed whether or not it is on, so that it is right the moment it is.
    // Worked in slices, each step over the whole slice before the next: the per-sample sums and
    // ratios do not wait for one another, and only the two recursions run sample after sample.
    const double decay = std::exp (-1.0 / sampleRate);
    const double rise = 1.0 - decay;
    const double perChannel = 1.0 / numChannels; // exact for one and two channels
    float* wet[2] = { buffer.getWritePointer (0), numChannels > 1 ? buffer.getWritePointer (1) : nullptr };
    const float* dry[2] = { delayedDry.getReadPointer (0), numChannels > 1 ? delayedDry.getReadPointer (1) : nullptr };

    constexpr int sliceLength = 64;
    float gains[sliceLength], ratios[sliceLength], factors[sliceLength];
    double sums[sliceLength][2]; // per sample the input's and the output's squares, summed over the channels

    for (int start = 0; start < numSamples; start += sliceLength)
    {
        const int n = std::min (sliceLength, numSamples - start);

        for (int k = 0; k < n; ++k)
            gains[k] = loudnessGain.getNextValue();

        for (int k = 0; k < n; ++k)
        {
            double sumDry = 0.0, sumWet = 0.0;
            for (int ch = 0; ch < numChannels; ++ch)
            {
                const double dr = dry[ch][start + k];
                const double wt = wet[ch][start + k];
                sumDry += dr * dr;
                sumWet += wt * wt * gains[k] * gains[k];
            }
            sums[k][0] = sumDry;
            sums[k][1] = sumWet;
        }

        // Both powers in one recursion, (input, output) side by side.
        simd::DoublePair powers = simd::pairOf (dryPower, wetPower);
        const simd::DoublePair riseShare = simd::splat (rise), decayShare = simd::splat (decay), channelShare = simd::splat (perChannel);
        for (int k = 0; k < n; ++k)
        {
            powers = riseShare * simd::load (sums[k]) * channelShare + decayShare * powers;
            simd::store (sums[k], powers);
        }
        dryPower = simd::lane (powers, 0);
        wetPower = simd::lane (powers, 1);

        for (int k = 0; k < n; ++k)
        {
            const double inPower = sums[k][0], outPower = sums[k][1];
            ratios[k] = outPower > 1.0e-10 && inPower > 1.0e-10
                ? juce::jlimit (0.0631f, 4.0f, std::sqrt (static_cast<float> (inPower / outPower)))
                : 1.0f;
        }

        // The match gain's steps are tiny (a second's one-pole), so near the ratio a step is lost
        // in the gain's rounding and the gain rests. When every sample's step from the gain the
        // slice starts with is lost, the recursion would keep that gain throughout: the slice is
        // checked for that at once, and only otherwise run sample after sample.
        const float held = matchGain;
        bool rests = true;
        for (int k = 0; k < n; ++k)
            rests = rests & (held + static_cast<float> ((ratios[k] - held) * rise) == held);

        if (rests)
            std::fill (factors, factors + n, held);
        else
        {
            float gain = held;
            for (int k = 0; k < n; ++k)
            {
                gain += static_cast<float> ((ratios[k] - gain) * rise);
                factors[k] = gain;
            }
            matchGain = gain;
        }

        if (! matchMix.isSmoothing() && matchMix.getCurrentValue() == 0.0f)
        {
            // Off: every factor is exactly 1.
            for (int ch = 0; ch < numChannels; ++ch)
                for (int k = 0; k < n; ++k)
                    wet[ch][start + k] = gains[k] * wet[ch][start + k];
            continue;
        }

        for (int k = 0; k < n; ++k)
            factors[k] = (factors[k] - 1.0f) * matchMix.getNextValue() + 1.0f;
        for (int ch = 0; ch < numChannels; ++ch)
            for (int k = 0; k < n; ++k)
                wet[ch][start + k] = gains[k] * wet[ch][start + k] * factors[k];
    }
}

void MasteringChain::crossfadeBypass (juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& delayedDry, int numSamples) noexcept
{
    float* wet[2] = { buffer.getWritePointer (0), numChannels > 1 ? buffer.getWritePointer (1) : nullptr };
    const float* dry[2] = { delayedDry.getReadPointer (0), numChannels > 1 ? delayedDry.getReadPointer (1) : nullptr };

    // Processed samples that are not finite become 0, the rest are limited to +-32.
    auto safe = [] (float w) { return std::abs (w) <= std::numeric_limits<float>::max() ? juce::jlimit (-32.0f, 32.0f, w) : 0.0f; };

    if (! bypassMix.isSmoothing())
    {
        // The common case: one mix for the whole chunk.
        const float b = bypassMix.getNextValue();
        for (int ch = 0; ch < numChannels; ++ch)
        {
            if (b == 1.0f)
            {
                std::copy (dry[ch], dry[ch] + numSamples, wet[ch]);
                continue;
            }

            for (int j = 0; j < numSamples; ++j)
            {
                const float w = safe (wet[ch][j]);
                wet[ch][j] = w + (dry[ch][j] - w) * b;
            }
        }
        return;
    }

    for (int j = 0; j < numSamples; ++j)
    {
        const float b = bypassMix.getNextValue();

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float w = safe (wet[ch][j]);
            wet[ch][j] = b == 1.0f ? dry[ch][j] : w + (dry[ch][j] - w) * b;
        }
    }
}
} // namespace quorvel
