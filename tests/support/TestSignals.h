#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <functional>
#include <random>

namespace quorvel::test
{
/** A buffer whose sample i of channel ch is gen (ch, i). */
inline juce::AudioBuffer<float> makeSignal (int channels, int samples, const std::function<float (int, int)>& gen)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (ch, i, gen (ch, i));
    return buffer;
}

/** Deterministic uniform noise in -amplitude ... amplitude. */
inline juce::AudioBuffer<float> makeNoise (int channels, int samples, float amplitude = 0.25f, unsigned seed = 7)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    return makeSignal (channels, samples, [&] (int, int) { return dist (rng); });
}

/** The same sine (peak level in dBFS, starting phase in radians) in every channel. */
inline juce::AudioBuffer<float> makeSine (int channels, int samples, double sampleRate, double frequency,
                                          float peakDb, double phase = 0.0)
{
    const auto amplitude = std::pow (10.0, peakDb / 20.0);
    return makeSignal (channels, samples, [&] (int, int i)
    {
        return static_cast<float> (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate + phase));
    });
}

/** True when no sample of the buffer is infinite or NaN. */
inline bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;
    return true;
}
} // namespace quorvel::test
