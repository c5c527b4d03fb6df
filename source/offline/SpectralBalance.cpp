#include "offline/SpectralBalance.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quorvel::offline
{
namespace
{
    constexpr int fftOrder = 12;
    constexpr int fftSize = 1 << fftOrder;
    constexpr double lowest = 30.0, highest = 16000.0;

    double decibels (double power) noexcept
    {
        return 10.0 * std::log10 (std::max (power, 1.0e-30));
    }

    double median (std::vector<double> values)
    {
        if (values.empty())
            return 0.0;
        std::sort (values.begin(), values.end());
        const size_t mid = values.size() / 2;
        return values.size() % 2 == 1 ? values[mid] : 0.5 * (values[mid - 1] + values[mid]);
    }
} // namespace

juce::Range<double> SpectralBalance::region (Band band) noexcept
{
    switch (band)
    {
        case bass:
            return { 30.0, 120.0 };
        case mids:
            return { 350.0, 1200.0 };
        case presence:
            return { 2000.0, 5000.0 };
        case treble:
        default:
            return { 7000.0, 16000.0 };
    }
}

const char* SpectralBalance::name (Band band) noexcept
{
    static constexpr const char* names[numBands] = { "bass", "mids", "presence", "treble" };
    return names[band];
}

SpectralBalance SpectralBalance::measure (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    SpectralBalance out;
    const int channels = audio.getNumChannels(), length = audio.getNumSamples();
    if (channels <= 0 || length <= 0 || ! (sampleRate > 0.0))
        return out;

    // Crest factor and the side against the mid, over every sample.
    double squares = 0.0, peak = 0.0, midEnergy = 0.0, sideEnergy = 0.0;
    for (int k = 0; k < length; ++k)
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            const double x = audio.getSample (ch, k);
            squares += x * x;
            peak = std::max (peak, std::abs (x));
        }
        if (channels >= 2)
        {
            const double l = audio.getSample (0, k), r = audio.getSample (1, k);
            midEnergy += (l + r) * (l + r);
            sideEnergy += (l - r) * (l - r);
        }
    }
    const double rms = std::sqrt (squares / ((double) length * channels));
    if (! (rms > 1.0e-7))
        return out;
    out.crestDb = 20.0 * std::log10 (std::max (peak, 1.0e-9)) - 20.0 * std::log10 (rms);
    if (channels >= 2 && midEnergy > 0.0 && sideEnergy > midEnergy * 1.0e-10)
        out.sideToMidDb = decibels (sideEnergy / midEnergy);

    // The mean power spectrum.
    juce::dsp::FFT fft (fftOrder);
    juce::dsp::WindowingFunction<float> window ((size_t) fftSize, juce::dsp::WindowingFunction<float>::hann, false);
    std::vector<float> work ((size_t) fftSize * 2);
    std::vector<double> power ((size_t) fftSize / 2 + 1, 0.0);
    for (int ch = 0; ch < channels; ++ch)
        for (int start = 0; start + fftSize <= std::max (length, fftSize); start += fftSize / 2)
        {
            std::fill (work.begin(), work.end(), 0.0f);
            const int n = std::min (fftSize, length - start);
            std::copy (audio.getReadPointer (ch, start), audio.getReadPointer (ch, start) + n, work.begin());
            window.multiplyWithWindowingTable (work.data(), (size_t) fftSize);
            fft.performFrequencyOnlyForwardTransform (work.data());
            for (size_t bin = 1; bin < power.size(); ++bin)
                power[bin] += (double) work[bin] * (double) work[bin];
        }

    // Sixth-octave levels from 30 Hz to 16 kHz (or the rate's limit), each the mean power of its bins.
    const double binWidth = sampleRate / fftSize;
    const double top = std::min (highest, 0.45 * sampleRate);
    std::vector<double> centres, levels;
    for (double from = lowest; from < top; from *= std::pow (2.0, 1.0 / 6.0))
    {
        const double to = std::min (top, from * std::pow (2.0, 1.0 / 6.0));
        double sum = 0.0;
        int bins = 0;
        for (auto bin = (size_t) std::ceil (from / binWidth); bin < power.size() && (double) bin * binWidth < to; ++bin, ++bins)
            sum += power[bin];
        if (bins > 0)
        {
            centres.push_back (std::sqrt (from * to));
            levels.push_back (decibels (sum / bins));
        }
    }
    if (levels.empty())
        return out;

    const double loudest = *std::max_element (levels.begin(), levels.end());
    double mean = 0.0;
    for (int b = 0; b < numBands; ++b)
    {
        std::vector<double> inside;
        for (size_t i = 0; i < levels.size(); ++i)
            if (region ((Band) b).contains (centres[i]))
                inside.push_back (levels[i]);
        out.levelDb[(size_t) b] = inside.empty() ? levels.back() : median (inside);
        out.present[(size_t) b] = ! inside.empty() && out.levelDb[(size_t) b] > loudest - 60.0;
        mean += out.levelDb[(size_t) b] / numBands;
    }
    for (auto& level : out.levelDb)
        level -= mean;
    out.measured = true;
    return out;
}
} // namespace quorvel::offline
