#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <random>

namespace quorvel::test
{
/** Twenty-second (or other) sections with a known energy split over the analysis bands
    (30-180, 180-2500, 2500-18000 Hz): one steady tone in the middle of each band, each with the
    power its share asks for, so a windowed spectrum splits the energy exactly that way. */
inline juce::AudioBuffer<float> bandSplitSection (double low, double mid, double high, double sampleRate = 48000.0, int channels = 2,
                                                  double seconds = 20.0, float rmsDb = -18.0f)
{
    const int samples = static_cast<int> (std::ceil (seconds * sampleRate));
    const double rms = std::pow (10.0, rmsDb / 20.0);
    const double total = low + mid + high;
    const double amplitudes[] = { std::sqrt (2.0 * low / total) * rms, std::sqrt (2.0 * mid / total) * rms, std::sqrt (2.0 * high / total) * rms };
    const double frequencies[] = { 90.0, 1000.0, 6000.0 };
    const double phases[] = { 0.3, 1.1, 2.0 };

    juce::AudioBuffer<float> buffer (channels, samples);
    for (int i = 0; i < samples; ++i)
    {
        double v = 0.0;
        for (int t = 0; t < 3; ++t)
            v += amplitudes[t] * std::sin (2.0 * juce::MathConstants<double>::pi * frequencies[t] * i / sampleRate + phases[t]);
        for (int ch = 0; ch < channels; ++ch)
            buffer.setSample (ch, i, static_cast<float> (v));
    }
    return buffer;
}

/** A steady tone of the given level (peak, dBFS) and length. */
inline juce::AudioBuffer<float> toneSection (double frequency, float peakDb, double sampleRate = 48000.0, int channels = 2, double seconds = 20.0)
{
    const int samples = static_cast<int> (std::ceil (seconds * sampleRate));
    const double amplitude = std::pow (10.0, peakDb / 20.0);
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int i = 0; i < samples; ++i)
    {
        const auto v = static_cast<float> (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate));
        for (int ch = 0; ch < channels; ++ch)
            buffer.setSample (ch, i, v);
    }
    return buffer;
}
} // namespace quorvel::test
