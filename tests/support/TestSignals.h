#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>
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
inline juce::AudioBuffer<float> makeSine (int channels, int samples, double sampleRate, double frequency, float peakDb, double phase = 0.0)
{
    const auto amplitude = std::pow (10.0, peakDb / 20.0);
    return makeSignal (
        channels, samples,
        [&] (int, int i)
        { return static_cast<float> (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate + phase)); });
}

/** Two channels of music-like test signal: decaying 110 Hz notes twice a second over noise. */
inline juce::AudioBuffer<float> makeMusic (int samples, double rate)
{
    juce::AudioBuffer<float> audio (2, samples);
    std::uint32_t seed = 12345;
    for (int i = 0; i < samples; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const float noise = static_cast<float> (seed >> 8) / 8388608.0f - 1.0f;
        const double t = i / rate;
        const float tone = static_cast<float> (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * t)
                                               * std::exp (-4.0 * std::fmod (t, 0.5)));
        audio.setSample (0, i, tone + 0.05f * noise);
        audio.setSample (1, i, 0.8f * tone - 0.04f * noise);
    }
    return audio;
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
