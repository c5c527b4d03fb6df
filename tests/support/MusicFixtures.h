#pragma once

// Short generated mixes with the traits that make loudness targeting hard: a wide loudness
// range, a dense limited-sounding mix, a sparse peaky one, near-silence. The same samples on
// every machine.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>

namespace quorvel::test
{
class FixtureNoise
{
public:
    explicit FixtureNoise (std::uint32_t seed)
        : state (seed)
    {
    }
    float next() noexcept
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<float> (state >> 8) / 8388608.0f - 1.0f;
    }

private:
    std::uint32_t state;
};

/** Drums, bass, chords and noise; `level` scales it all, `density` (0 to 1) fills the gaps. */
inline float mixSample (double t, int ch, float density, FixtureNoise& noise)
{
    constexpr double twoPi = 6.283185307179586;
    const double beat = 0.5, inBeat = std::fmod (t, beat), inEighth = std::fmod (t, beat * 0.5);
    const int bar = static_cast<int> (t / 2.0);
    const double roots[] = { 55.0, 43.65, 65.41, 49.0 };
    const double root = roots[bar % 4];

    const double kick = std::sin (twoPi * (45.0 + 60.0 * std::exp (-inBeat * 30.0)) * inBeat) * std::exp (-inBeat * 9.0);
    const double hat = noise.next() * std::exp (-inEighth * 60.0) * 0.25;
    const double snare = (static_cast<int> (t / beat) % 2 == 1) ? noise.next() * std::exp (-inBeat * 18.0) * 0.5 : 0.0;
    double bass = 0.0;
    for (int h = 1; h <= 4; ++h)
        bass += std::sin (twoPi * root * h * t) / h;
    double chord = 0.0;
    for (const double ratio : { 4.0, 5.04, 6.0 })
        chord += std::sin (twoPi * root * ratio * t + ch * 0.7);
    const double bed = noise.next() * 0.2;

    return static_cast<float> (0.5 * kick + hat + snare + 0.25 * bass * (0.5 + 0.5 * density) + 0.08 * chord + density * (0.25 * bed + 0.1 * chord));
}

/** A song whose first third is a quiet verse (about 12 dB under the loud chorus after it):
    a loudness range of 10 LU or more. */
inline juce::AudioBuffer<float> quietIntroLoudChorus (double rate, int channels, double seconds)
{
    juce::AudioBuffer<float> audio (channels, static_cast<int> (seconds * rate));
    FixtureNoise noise (11);
    const double chorusAt = seconds / 3.0;
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const double t = i / rate;
        const bool chorus = t >= chorusAt;
        for (int ch = 0; ch < channels; ++ch)
        {
            const float v = mixSample (t, ch, chorus ? 1.0f : 0.0f, noise);
            audio.setSample (ch, i, chorus ? 0.5f * std::tanh (1.2f * v) : 0.15f * v);
        }
    }
    return audio;
}

/** A dense, loud mix with little crest: what a loud target squeezes hardest. */
inline juce::AudioBuffer<float> denseLoudMix (double rate, int channels, double seconds)
{
    juce::AudioBuffer<float> audio (channels, static_cast<int> (seconds * rate));
    FixtureNoise noise (23);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int ch = 0; ch < channels; ++ch)
            audio.setSample (ch, i, std::tanh (1.6f * mixSample (i / rate, ch, 1.0f, noise)) * 0.6f);
    return audio;
}

/** Sparse plucked tones with long decays: quiet on average, peaky. */
inline juce::AudioBuffer<float> sparseAcoustic (double rate, int channels, double seconds)
{
    constexpr double twoPi = 6.283185307179586;
    juce::AudioBuffer<float> audio (channels, static_cast<int> (seconds * rate));
    const double notes[] = { 196.0, 246.9, 293.7, 392.0, 329.6, 246.9 };
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const double t = i / rate;
        const int n = static_cast<int> (t / 0.75);
        const double since = t - n * 0.75, f = notes[n % 6];
        const double v = 0.3 * std::exp (-since * 3.0) * (std::sin (twoPi * f * t) + 0.3 * std::sin (twoPi * 2.0 * f * t));
        for (int ch = 0; ch < channels; ++ch)
            audio.setSample (ch, i, static_cast<float> (v));
    }
    return audio;
}

/** Faint noise, far under anything a loudness gain can bring to a target. */
inline juce::AudioBuffer<float> nearSilence (double rate, int channels, double seconds)
{
    juce::AudioBuffer<float> audio (channels, static_cast<int> (seconds * rate));
    FixtureNoise noise (5);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int ch = 0; ch < channels; ++ch)
            audio.setSample (ch, i, 0.00003f * noise.next());
    return audio;
}
} // namespace quorvel::test
