#include "AudioMeasurements.h"

#include "ReferenceTruePeak.h"

#include <juce_dsp/juce_dsp.h>

#include <ebur128.h>

#include <cmath>
#include <memory>

namespace quorvel::tools
{
namespace
{
    double finiteOr (double value, double fallback) { return std::isfinite (value) ? value : fallback; }
} // namespace

GatedLoudness::~GatedLoudness()
{
    ebur128_destroy (&meter);
}

double GatedLoudness::programmeLoudness (const std::vector<std::shared_ptr<const GatedLoudness>>& parts)
{
    std::vector<ebur128_state*> states;
    for (const auto& part : parts)
        if (part != nullptr && part->meter != nullptr)
            states.push_back (part->meter);

    double value = -HUGE_VAL;
    if (states.empty() || ebur128_loudness_global_multiple (states.data(), states.size(), &value) != EBUR128_SUCCESS)
        return -100.0;
    return std::max (-100.0, finiteOr (value, -100.0));
}

void AudioMeasurer::MeterDeleter::operator() (ebur128_state* s) const noexcept
{
    ebur128_destroy (&s);
}

AudioMeasurer::AudioMeasurer (int channels, double rate, juce::int64 expectedLength, bool referencePeak)
    : numChannels (channels), sampleRate (rate),
      meter (ebur128_init ((unsigned) channels, (unsigned long) std::lround (rate),
                           EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK)),
      frameData ((size_t) channels, std::vector<float> ((size_t) 2 * fftSize, 0.0f)),
      power ((size_t) fftSize / 2, 0.0)
{
    result.sampleRate = rate;
    if (referencePeak)
        referenceMeter = std::make_unique<ReferenceTruePeakMeter> (channels);
    step = std::max (1, static_cast<int> (std::lround (AudioMeasurements::stepSeconds * rate)));
    interleaved.resize ((size_t) (step * channels));
    frameHop = std::max<juce::int64> (fftSize, expectedLength / 400);
}

AudioMeasurer::~AudioMeasurer() = default;

void AudioMeasurer::add (const float* const* channels, int numSamples)
{
    if (referenceMeter != nullptr)
        referenceMeter->add (channels, numSamples);

    addToSpectrum (channels, numSamples);

    // The meter is read at the end of every 100 ms step.
    for (int done = 0; done < numSamples;)
    {
        const int n = std::min (numSamples - done, step - inStep);
        addToMeter (channels, done, n);
        done += n;
        inStep += n;
        if (inStep == step)
            closeStep();
    }
}

void AudioMeasurer::addToMeter (const float* const* channels, int offset, int n)
{
    if (meter == nullptr)
        return;
    for (int ch = 0; ch < numChannels; ++ch)
        for (int k = 0; k < n; ++k)
            interleaved[(size_t) (k * numChannels + ch)] = channels[ch][offset + k];
    ebur128_add_frames_float (meter.get(), interleaved.data(), (size_t) n);
}

void AudioMeasurer::closeStep()
{
    inStep = 0;
    if (meter == nullptr)
        return;

    double shortTerm = -HUGE_VAL;
    ebur128_loudness_shortterm (meter.get(), &shortTerm);
    result.shortTermLufs.push_back (static_cast<float> (std::max (-100.0, finiteOr (shortTerm, -100.0))));

    double stretchPeak = 0.0;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        double peak = 0.0;
        if (ebur128_prev_true_peak (meter.get(), (unsigned) ch, &peak) == EBUR128_SUCCESS)
            stretchPeak = std::max (stretchPeak, peak);
    }
    result.truePeakDb.push_back (static_cast<float> (20.0 * std::log10 (std::max (1.0e-9, stretchPeak))));
}

void AudioMeasurer::addToSpectrum (const float* const* channels, int numSamples)
{
    // Frames of fftSize samples every frameHop samples (never overlapping), collected as the
    // samples go by.
    for (int done = 0; done < numSamples;)
    {
        const juce::int64 at = position + done;
        if (at < nextFrame)
        {
            done += (int) std::min<juce::int64> (numSamples - done, nextFrame - at);
            continue;
        }

        const int n = std::min (numSamples - done, fftSize - frameFill);
        for (int ch = 0; ch < numChannels; ++ch)
            std::copy_n (channels[ch] + done, n, frameData[(size_t) ch].begin() + frameFill);
        frameFill += n;
        done += n;

        if (frameFill == fftSize)
        {
            for (auto& work : frameData)
            {
                std::fill (work.begin() + fftSize, work.end(), 0.0f);
                window.multiplyWithWindowingTable (work.data(), (size_t) fftSize);
                fft.performFrequencyOnlyForwardTransform (work.data());
                for (int i = 0; i < fftSize / 2; ++i)
                    power[(size_t) i] += static_cast<double> (work[(size_t) i]) * work[(size_t) i];
            }
            ++frames;
            frameFill = 0;
            nextFrame += frameHop;
        }
    }
    position += numSamples;
}

AudioMeasurements AudioMeasurer::finish()
{
    if (inStep > 0)
        closeStep();

    if (meter != nullptr)
    {
        double value = 0.0;
        if (ebur128_loudness_global (meter.get(), &value) == EBUR128_SUCCESS)
            result.integratedLufs = std::max (-100.0, finiteOr (value, -100.0));
        if (ebur128_loudness_range (meter.get(), &value) == EBUR128_SUCCESS)
            result.loudnessRangeLu = finiteOr (value, 0.0);

        double largest = 0.0;
        for (int ch = 0; ch < numChannels; ++ch)
            if (ebur128_true_peak (meter.get(), (unsigned) ch, &value) == EBUR128_SUCCESS)
                largest = std::max (largest, value);
        result.maxTruePeakDb = 20.0 * std::log10 (std::max (1.0e-9, largest));
        result.gating = std::make_shared<const GatedLoudness> (meter.release());
    }

    if (referenceMeter != nullptr)
        result.referenceTruePeakDb = std::max (-100.0, referenceMeter->peakDb());

    result.spectrumDb.assign ((size_t) fftSize / 2, -150.0f);
    if (frames > 0)
    {
        // Scaled so that a full-scale sine reads about 0 dB at its bin.
        const double scale = 4.0 / (static_cast<double> (fftSize) * fftSize * frames * numChannels);
        for (int i = 0; i < fftSize / 2; ++i)
            result.spectrumDb[(size_t) i] = static_cast<float> (10.0 * std::log10 (std::max (1.0e-15, power[(size_t) i] * scale)));
    }
    return std::move (result);
}

AudioMeasurements measureAudio (const juce::AudioBuffer<float>& audio, double sampleRate, bool referencePeak)
{
    AudioMeasurer measurer (audio.getNumChannels(), sampleRate, audio.getNumSamples(), referencePeak);
    constexpr int block = 8192;
    std::vector<const float*> channels ((size_t) audio.getNumChannels());
    for (int start = 0; start < audio.getNumSamples(); start += block)
    {
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            channels[(size_t) ch] = audio.getReadPointer (ch, start);
        measurer.add (channels.data(), std::min (block, audio.getNumSamples() - start));
    }
    return measurer.finish();
}

namespace
{
    // Short-term values describe the 3 s before each step; a window's loudness is the mean power
    // of the values whose 3 s lie inside it.
    constexpr int settleSteps = 30;

    double meanPower (const std::vector<double>& cumulative, int from, int to)
    {
        return (cumulative[(size_t) to] - cumulative[(size_t) from]) / (to - from);
    }

    std::vector<double> cumulativePower (const AudioMeasurements& m)
    {
        std::vector<double> power (m.shortTermLufs.size() + 1, 0.0);
        for (size_t i = 0; i < m.shortTermLufs.size(); ++i)
            power[i + 1] = power[i] + std::pow (10.0, m.shortTermLufs[i] / 10.0);
        return power;
    }
} // namespace

juce::int64 loudestWindowStart (const AudioMeasurements& m, juce::int64 audioLength, int windowLength)
{
    if (audioLength <= windowLength || m.shortTermLufs.empty())
        return 0;

    const double rate = m.sampleRate;
    const int steps = (int) m.shortTermLufs.size();
    const int windowSteps = std::max (1, (int) std::floor (windowLength / rate / AudioMeasurements::stepSeconds));
    const auto power = cumulativePower (m);

    const int lastStart = (int) std::floor ((double) (audioLength - windowLength) / rate / AudioMeasurements::stepSeconds);
    int best = 0;
    double bestPower = -1.0;
    for (int s = 0; s <= lastStart; ++s)
    {
        const int from = std::min (steps, s + settleSteps), to = std::min (steps, s + windowSteps);
        if (to <= from)
            break;
        const double mean = meanPower (power, from, to);
        if (mean > bestPower)
        {
            bestPower = mean;
            best = s;
        }
    }

    return std::min<juce::int64> (audioLength - windowLength, std::llround (best * AudioMeasurements::stepSeconds * rate));
}

double windowLoudness (const AudioMeasurements& m, juce::int64 start, int windowLength)
{
    const int steps = (int) m.shortTermLufs.size();
    const int first = (int) std::llround ((double) start / m.sampleRate / AudioMeasurements::stepSeconds);
    const int windowSteps = std::max (1, (int) std::floor (windowLength / m.sampleRate / AudioMeasurements::stepSeconds));
    const int from = std::min (steps, first + settleSteps), to = std::min (steps, first + windowSteps);
    if (to <= from)
        return -100.0;
    return 10.0 * std::log10 (std::max (1.0e-10, meanPower (cumulativePower (m), from, to)));
}
} // namespace quorvel::tools
