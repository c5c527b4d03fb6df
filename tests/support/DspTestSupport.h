#pragma once

#include "dsp/MasteringChain.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include "support/TestSignals.h"

#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <random>

namespace quorvel::test
{
constexpr double testPi = 3.14159265358979323846;

/** A buffer whose every sample is gen (channel, index). */
/** A sine on channel 0 and, for stereo, the cosine of the same frequency on channel 1, so that the
    mean of the channels' squares is constant. */
inline juce::AudioBuffer<float> makeQuadratureSine (int channels, int samples, double frequency, double sampleRate, double amplitude)
{
    return makeSignal (channels, samples,
                       [&] (int ch, int i)
                       {
                           const double phase = 2.0 * testPi * frequency * i / sampleRate;
                           return static_cast<float> (amplitude * (ch == 0 ? std::sin (phase) : std::cos (phase)));
                       });
}

/** Runs `process` over the whole buffer in chunks whose lengths come from nextChunk(); returns the
    delayed input in `delayed`. */
inline void processInChunks (MasteringChain& chain, juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>& delayed,
                             const std::function<int()>& nextChunk)
{
    const int channels = buffer.getNumChannels();
    const int total = buffer.getNumSamples();
    delayed.setSize (channels, total);
    juce::AudioBuffer<float> work, dry;
    for (int start = 0; start < total;)
    {
        const int n = std::min (nextChunk(), total - start);
        work.setSize (channels, n, false, false, true);
        dry.setSize (channels, n, false, false, true);
        for (int ch = 0; ch < channels; ++ch)
            work.copyFrom (ch, 0, buffer, ch, start, n);
        chain.process (work, dry, n);
        for (int ch = 0; ch < channels; ++ch)
        {
            buffer.copyFrom (ch, start, work, ch, 0, n);
            delayed.copyFrom (ch, start, dry, ch, 0, n);
        }
        start += n;
    }
}

inline void processInChunks (MasteringChain& chain, juce::AudioBuffer<float>& buffer, int chunk = 512)
{
    juce::AudioBuffer<float> delayed;
    processInChunks (chain, buffer, delayed, [chunk] { return chunk; });
}

inline bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * static_cast<size_t> (a.getNumSamples())) != 0)
            return false;
    return true;
}

/** Amplitude of the component at `frequency` in samples [start, start + length) of a channel,
    by projection onto a sine and a cosine (use a whole number of periods, or many of them). */
inline double toneAmplitude (const juce::AudioBuffer<float>& buffer, int ch, int start, int length, double frequency, double sampleRate)
{
    double s = 0.0, c = 0.0;
    for (int i = start; i < start + length; ++i)
    {
        const double phase = 2.0 * testPi * frequency * i / sampleRate;
        s += buffer.getSample (ch, i) * std::sin (phase);
        c += buffer.getSample (ch, i) * std::cos (phase);
    }
    return 2.0 * std::sqrt (s * s + c * c) / length;
}

inline double gainToDb (double gain)
{
    return 20.0 * std::log10 (std::max (gain, 1.0e-12));
}

/** The response a section is meant to have, worked out from its analogue prototype: the shapes
    are mapped to the digital domain by the bilinear transform with the corner prewarped, so the
    prototype evaluated at the warped frequency tan(pi f / fs) / tan(pi f0 / fs) is the target.
    Shelves have slope 1 (1/Q = sqrt 2). */
inline double intendedMagnitudeDb (int type, double sampleRate, double f0, double q, double gainDb, double f)
{
    const double A = std::pow (10.0, gainDb / 40.0);
    const std::complex<double> s (0.0, std::tan (testPi * f / sampleRate) / std::tan (testPi * f0 / sampleRate));
    const double shelfTerm = std::sqrt (2.0 * A);
    std::complex<double> h;

    switch (type)
    {
        case 0:
            h = s * s / (s * s + s / q + 1.0);
            break;
        case 1:
            h = (s * s + s * (A / q) + 1.0) / (s * s + s / (A * q) + 1.0);
            break;
        case 2:
            h = A * (s * s + shelfTerm * s + A) / (A * s * s + shelfTerm * s + 1.0);
            break;
        default:
            h = A * (A * s * s + shelfTerm * s + 1.0) / (s * s + shelfTerm * s + A);
            break;
    }
    return gainToDb (std::abs (h));
}

/** The magnitude of a set of normalised biquad coefficients at frequency f, from z = e^(j w). */
inline double coefficientMagnitudeDb (double b0, double b1, double b2, double a1, double a2, double sampleRate, double f)
{
    const auto z1 = std::polar (1.0, -2.0 * testPi * f / sampleRate);
    const auto z2 = z1 * z1;
    return gainToDb (std::abs ((b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2)));
}
} // namespace quorvel::test
