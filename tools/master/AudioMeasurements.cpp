#include "AudioMeasurements.h"

#include <juce_dsp/juce_dsp.h>

#include <ebur128.h>

#include <cmath>
#include <memory>

namespace quorvel::tools
{
namespace
{
    struct MeterDeleter
    {
        void operator() (ebur128_state* s) const noexcept { ebur128_destroy (&s); }
    };

    double finiteOr (double value, double fallback) { return std::isfinite (value) ? value : fallback; }

    std::vector<float> averageSpectrumDb (const juce::AudioBuffer<float>& audio)
    {
        constexpr int order = 12, size = 1 << order;
        juce::dsp::FFT fft (order);
        juce::dsp::WindowingFunction<float> window (size, juce::dsp::WindowingFunction<float>::hann, true);
        std::vector<double> power (size / 2, 0.0);
        std::vector<float> work (2 * size);
        int frames = 0;

        const int hop = std::max (size, audio.getNumSamples() / 400);
        for (int start = 0; start + size <= audio.getNumSamples(); start += hop)
        {
            for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            {
                std::fill (work.begin(), work.end(), 0.0f);
                std::copy_n (audio.getReadPointer (ch, start), size, work.begin());
                window.multiplyWithWindowingTable (work.data(), size);
                fft.performFrequencyOnlyForwardTransform (work.data());
                for (int i = 0; i < size / 2; ++i)
                    power[(size_t) i] += static_cast<double> (work[(size_t) i]) * work[(size_t) i];
            }
            ++frames;
        }

        std::vector<float> db (size / 2, -150.0f);
        if (frames == 0)
            return db;

        // Scaled so that a full-scale sine reads about 0 dB at its bin.
        const double scale = 4.0 / (static_cast<double> (size) * size * frames * audio.getNumChannels());
        for (int i = 0; i < size / 2; ++i)
            db[(size_t) i] = static_cast<float> (10.0 * std::log10 (std::max (1.0e-15, power[(size_t) i] * scale)));
        return db;
    }
} // namespace

AudioMeasurements measureAudio (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    AudioMeasurements m;
    m.sampleRate = sampleRate;
    const int channels = audio.getNumChannels();
    std::unique_ptr<ebur128_state, MeterDeleter> meter (
        ebur128_init ((unsigned) channels, (unsigned long) std::lround (sampleRate),
                      EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM));
    if (meter == nullptr)
        return m;

    const int step = std::max (1, static_cast<int> (std::lround (AudioMeasurements::stepSeconds * sampleRate)));
    std::vector<float> interleaved ((size_t) (step * channels));

    for (int start = 0; start < audio.getNumSamples(); start += step)
    {
        const int n = std::min (step, audio.getNumSamples() - start);
        for (int ch = 0; ch < channels; ++ch)
            for (int k = 0; k < n; ++k)
                interleaved[(size_t) (k * channels + ch)] = audio.getSample (ch, start + k);
        ebur128_add_frames_float (meter.get(), interleaved.data(), (size_t) n);

        double shortTerm = -HUGE_VAL;
        ebur128_loudness_shortterm (meter.get(), &shortTerm);
        m.shortTermLufs.push_back (static_cast<float> (std::max (-100.0, finiteOr (shortTerm, -100.0))));

        double stretchPeak = 0.0;
        for (int ch = 0; ch < channels; ++ch)
        {
            double peak = 0.0;
            if (ebur128_prev_true_peak (meter.get(), (unsigned) ch, &peak) == EBUR128_SUCCESS)
                stretchPeak = std::max (stretchPeak, peak);
        }
        m.truePeakDb.push_back (static_cast<float> (20.0 * std::log10 (std::max (1.0e-9, stretchPeak))));
    }

    double value = 0.0;
    if (ebur128_loudness_global (meter.get(), &value) == EBUR128_SUCCESS)
        m.integratedLufs = finiteOr (value, -100.0);
    if (ebur128_loudness_range (meter.get(), &value) == EBUR128_SUCCESS)
        m.loudnessRangeLu = finiteOr (value, 0.0);

    double largest = 0.0;
    for (int ch = 0; ch < channels; ++ch)
        if (ebur128_true_peak (meter.get(), (unsigned) ch, &value) == EBUR128_SUCCESS)
            largest = std::max (largest, value);
    m.maxTruePeakDb = 20.0 * std::log10 (std::max (1.0e-9, largest));

    m.spectrumDb = averageSpectrumDb (audio);
    return m;
}

int loudestWindowStart (const AudioMeasurements& m, int audioLength, int windowLength)
{
    if (audioLength <= windowLength || m.shortTermLufs.empty())
        return 0;

    // Short-term values describe the 3 s before each step; a window's loudness is the mean power
    // of the values whose 3 s lie inside it.
    const double rate = m.sampleRate;
    const int steps = (int) m.shortTermLufs.size();
    const int windowSteps = std::max (1, (int) std::floor (windowLength / rate / AudioMeasurements::stepSeconds));
    const int settle = 30; // 3 s of steps
    std::vector<double> power ((size_t) steps + 1, 0.0);
    for (int i = 0; i < steps; ++i)
        power[(size_t) i + 1] = power[(size_t) i] + std::pow (10.0, m.shortTermLufs[(size_t) i] / 10.0);

    const int lastStart = (int) std::floor ((audioLength - windowLength) / rate / AudioMeasurements::stepSeconds);
    int best = 0;
    double bestPower = -1.0;
    for (int s = 0; s <= lastStart; ++s)
    {
        const int from = std::min (steps, s + settle), to = std::min (steps, s + windowSteps);
        if (to <= from)
            break;
        const double mean = (power[(size_t) to] - power[(size_t) from]) / (to - from);
        if (mean > bestPower)
        {
            bestPower = mean;
            best = s;
        }
    }

    return std::min (audioLength - windowLength, static_cast<int> (std::lround (best * AudioMeasurements::stepSeconds * rate)));
}
} // namespace quorvel::tools
