#include "dsp/MasteringChain.h"

#include <algorithm>
#include <cmath>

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
        case 0: return { 0.65, -0.7 };  // Warm
        case 2: return { -0.3, 0.8 };   // Open
        default: return { 0.0, 0.0 };   // Balanced and anything unknown
    }
}

float decibelsToGain (double db) noexcept { return static_cast<float> (std::pow (10.0, 0.05 * db)); }
} // namespace

MasteringChain::MasteringChain() = default;
MasteringChain::~MasteringChain() = default;

void MasteringChain::prepare (double newSampleRate, int maxBlockSize, int newNumChannels)
{
    sampleRate = newSampleRate;
    numChannels = juce::jlimit (1, 2, newNumChannels);
    maxBlockSize = std::max (1, maxBlockSize);

    oversampler.reset();
    oversampler = std::make_unique<juce::dsp::Oversampling<float>> (
        static_cast<size_t> (numChannels), 2, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true);
    oversampler->initProcessing (static_cast<size_t> (maxBlockSize));

    lookaheadSamples = 4 * static_cast<int> (std::ceil (0.003 * sampleRate));
    truePeakLimiter.prepare (sampleRate, numChannels);
    latencySamples = lookaheadSamples / 4 + truePeakLimiter.getDelaySamples()
                     + juce::roundToInt (oversampler->getLatencyInSamples());

    if (lookaheadDelay.getNumChannels() != numChannels || lookaheadDelay.getNumSamples() != lookaheadSamples + 1)
        lookaheadDelay.setSize (numChannels, lookaheadSamples + 1);
    if (dryDelay.getNumChannels() != numChannels || dryDelay.getNumSamples() != latencySamples + 1)
        dryDelay.setSize (numChannels, latencySamples + 1);
    lookaheadWindow.prepare (lookaheadSamples);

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

    if (oversampler != nullptr)
        oversampler->reset();

    lookaheadDelay.clear();
    dryDelay.clear();
    truePeakLimiter.reset();
    lookaheadWindow.reset();

    lookaheadWritePos = 0;
    dryWritePos = 0;
    oversampledCounter = 0;

    levelPower = highPower = 0.0;
    dryPower = wetPower = 1.0e-12;
    compressorGain = limiterGain = matchGain = 1.0f;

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

void MasteringChain::processToneAndDynamics (juce::AudioBuffer<float>& buffer, int numSamples)
{
    if (numSamples <= 0)
        return;

    const double fs = sampleRate;
    const double glide = 1.0 - std::exp (-1.0 / (0.018 * fs));
    const double attack = std::exp (-1.0 / (0.02 * fs));
    const double release = std::exp (-1.0 / (0.18 * fs));
    const double detector = std::exp (-1.0 / (0.01 * fs));
    const double split = std::exp (-2.0 * pi * std::min (0.2 * fs, 5500.0) / fs);
    const double d = settings.dynamics * 0.01;
    const double threshold = -8.0 - 23.0 * d;
    const double ratio = 1.0 + 2.8 * d;
    const double slope = 1.0 - 1.0 / ratio;
    const bool compressing = ! (d < 0.0001);
    const double deess = settings.deess;

    float* data[2] = { buffer.getWritePointer (0), numChannels > 1 ? buffer.getWritePointer (1) : nullptr };

    for (int i = 0; i < numSamples; ++i)
    {
        const float t = inputGain.getNextValue();

        for (auto& filter : filters)
            filter.glide (glide);

        float trimmed[2], equalised[2], high[2];
        double sumFull = 0.0, sumHigh = 0.0;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float in = data[ch][i];
            const float x = t * (std::isfinite (in) ? in : 0.0f);
            trimmed[ch] = x;

            float e = x;
            for (auto& filter : filters)
                e = filter.processSample (ch, e);
            equalised[ch] = e;

            const auto lp = static_cast<float> (deessLowpassState[ch] * split + (1.0 - split) * e);
            deessLowpassState[ch] = lp;
            const float h = e - lp;
            high[ch] = h;

            sumFull += static_cast<double> (e) * static_cast<double> (e);
            sumHigh += static_cast<double> (h) * static_cast<double> (h);
        }

        // Compressor: one detector on the mean of the channels' squares, soft knee 6 dB wide.
        levelPower = detector * levelPower + (1.0 - detector) * sumFull / numChannels;

        double reduction = 0.0;
        if (compressing)
        {
            const auto level = static_cast<float> (10.0 * std::log10 (std::max (levelPower, 1.0e-18)));
            const double over = level - threshold;
            if (! (over < -3.0))
                reduction = slope * (over > 3.0 ? over : (over + 3.0) * (over + 3.0) / 12.0);
        }

        // 10^0 is exactly 1, so the power is only needed while there is a reduction.
        const double g = reduction == 0.0 ? 1.0 : std::pow (10.0, -0.05 * reduction);
        const double coefficient = compressorGain > g ? attack : release;
        compressorGain = static_cast<float> ((1.0 - coefficient) * g + coefficient * compressorGain);

        // De-esser: share of the power in the high band, 12 % and up.
        highPower = detector * highPower + (1.0 - detector) * sumHigh / numChannels;
        const auto r = static_cast<float> (highPower / std::max (levelPower, 1.0e-15));
        const auto deessDb = static_cast<float> (std::min (std::max ((r - 0.12) * 30.0, 0.0), 10.0) * deess * 0.01);
        const float q = deessDb == 0.0f ? 1.0f : static_cast<float> (std::pow (10.0, -0.05 * deessDb));

        const float a = amountMix.getNextValue();
        const float w = widthMix.getNextValue();

        float v[2];
        for (int ch = 0; ch < numChannels; ++ch)
            v[ch] = (equalised[ch] + (q - 1.0f) * high[ch]) * compressorGain;

        if (numChannels == 2)
        {
            const float mid = (v[0] + v[1]) * 0.5f;
            const float side = (v[0] - v[1]) * 0.5f * w;
            v[0] = mid + side;
            v[1] = mid - side;
        }

        for (int ch = 0; ch < numChannels; ++ch)
            data[ch][i] = (v[ch] - trimmed[ch]) * a + trimmed[ch];

        compressorReductionDb = std::max (-20.0f * std::log10 (std::max (compressorGain, 1.0e-9f)), compressorReductionDb * 0.9997f);
        deesserReductionDb = std::max (deessDb, deesserReductionDb * 0.9997f);
    }
}

void MasteringChain::process (juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>& delayedDry, int numSamples)
{
    if (numSamples <= 0)
        return;

    delayDry (buffer, delayedDry, numSamples);
    processToneAndDynamics (buffer, numSamples);
    applyLoudnessAndMatch (buffer, delayedDry, numSamples);

    if (oversampler != nullptr)
    {
        juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), static_cast<size_t> (numChannels), static_cast<size_t> (numSamples));
        auto oversampled = oversampler->processSamplesUp (block);
        limitOversampled (oversampled);
        oversampler->processSamplesDown (block);
    }

    truePeakLimiter.process (buffer, numSamples, settings.ceiling);

    limiterReductionDb = -20.0f * std::log10 (std::max (limiterGain, 1.0e-9f))
                         - 20.0f * std::log10 (std::max (truePeakLimiter.getGain(), 1.0e-9f));

    crossfadeBypass (buffer, delayedDry, numSamples);
}

void MasteringChain::delayDry (juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>& delayedDry, int numSamples) noexcept
{
    const int ringLength = latencySamples + 1;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        // Non-finite input would poison every filter and detector; it enters as silence.
        float* in = buffer.getWritePointer (ch);
        for (int j = 0; j < numSamples; ++j)
            if (! std::isfinite (in[j]))
                in[j] = 0.0f;

        float* ring = dryDelay.getWritePointer (ch);
        float* out = delayedDry.getWritePointer (ch);
        int write = dryWritePos;

        for (int j = 0; j < numSamples; ++j)
        {
            const int read = write + 1 == ringLength ? 0 : write + 1;
            out[j] = ring[read];
            ring[write] = in[j];
            write = read;
        }
    }

    dryWritePos = (dryWritePos + numSamples) % ringLength;
}

void MasteringChain::applyLoudnessAndMatch (juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& delayedDry, int numSamples) noexcept
{
    const double decay = std::exp (-1.0 / sampleRate);
    float* wet[2] = { buffer.getWritePointer (0), numChannels > 1 ? buffer.getWritePointer (1) : nullptr };
    const float* dry[2] = { delayedDry.getReadPointer (0), numChannels > 1 ? delayedDry.getReadPointer (1) : nullptr };

    for (int j = 0; j < numSamples; ++j)
    {
        const float g = loudnessGain.getNextValue();

        double sumDry = 0.0, sumWet = 0.0;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const double dr = dry[ch][j];
            const double wt = wet[ch][j];
            sumDry += dr * dr;
            sumWet += wt * wt * g * g;
        }

        dryPower = (1.0 - decay) * sumDry / numChannels + decay * dryPower;
        wetPower = (1.0 - decay) * sumWet / numChannels + decay * wetPower;

        float r = 1.0f;
        if (wetPower > 1.0e-10 && dryPower > 1.0e-10)
            r = juce::jlimit (0.0631f, 4.0f, std::sqrt (static_cast<float> (dryPower / wetPower)));

        matchGain += static_cast<float> ((r - matchGain) * (1.0 - decay));

        const float m = matchMix.getNextValue();
        const float factor = (matchGain - 1.0f) * m + 1.0f;

        for (int ch = 0; ch < numChannels; ++ch)
            wet[ch][j] = g * wet[ch][j] * factor;
    }
}

void MasteringChain::limitOversampled (juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto numOversampled = static_cast<int> (block.getNumSamples());
    if (numOversampled == 0)
        return;

    const auto threshold = static_cast<float> (std::pow (10.0, 0.05 * (settings.ceiling - 0.45)));
    const auto rel = static_cast<float> (std::exp (-1.0 / (4.0 * sampleRate * 0.09)));
    const int ringLength = lookaheadSamples + 1;

    float* x[2] = { block.getChannelPointer (0), numChannels > 1 ? block.getChannelPointer (1) : nullptr };
    float* ring[2] = { lookaheadDelay.getWritePointer (0), numChannels > 1 ? lookaheadDelay.getWritePointer (1) : nullptr };

    for (int k = 0; k < numOversampled; ++k)
    {
        float peak = 1.0e-10f;
        for (int ch = 0; ch < numChannels; ++ch)
            peak = std::max (peak, std::abs (x[ch][k]));

        const float maximum = lookaheadWindow.push (peak, oversampledCounter);
        const float target = std::min (threshold / maximum, 1.0f);

        if (limiterGain > target)
            limiterGain = target;
        else
            limiterGain = (1.0f - rel) * target + rel * limiterGain;

        const int read = lookaheadWritePos + 1 == ringLength ? 0 : lookaheadWritePos + 1;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float out = ring[ch][read];
            ring[ch][lookaheadWritePos] = x[ch][k];
            x[ch][k] = out * limiterGain;
        }
        lookaheadWritePos = read;

        ++oversampledCounter;
    }
}

void MasteringChain::crossfadeBypass (juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& delayedDry, int numSamples) noexcept
{
    float* wet[2] = { buffer.getWritePointer (0), numChannels > 1 ? buffer.getWritePointer (1) : nullptr };
    const float* dry[2] = { delayedDry.getReadPointer (0), numChannels > 1 ? delayedDry.getReadPointer (1) : nullptr };

    for (int j = 0; j < numSamples; ++j)
    {
        const float b = bypassMix.getNextValue();

        for (int ch = 0; ch < numChannels; ++ch)
        {
            float w = wet[ch][j];
            w = std::isfinite (w) ? juce::jlimit (-32.0f, 32.0f, w) : 0.0f;
            wet[ch][j] = b == 1.0f ? dry[ch][j] : w + (dry[ch][j] - w) * b;
        }
    }
}
} // namespace quorvel
