#include "offline/AudioMeasurements.h"

#include "offline/InputAudio.h"
#include "offline/InterpolatedPeak.h"
#include "offline/ReferenceTruePeak.h"
#include "dsp/LoudnessHistogram.h"

#include <cmath>
#include <memory>

namespace quorvel::offline
{
namespace
{
    double finiteOr (double value, double fallback)
    {
        return std::isfinite (value) ? value : fallback;
    }

    // EBU Tech 3342 from a histogram of short-term energies, as libebur128 ranks them.
    double loudnessRange (const LoudnessHistogram& histogram)
    {
        const auto& bins = LoudnessHistogramBins::get();
        std::uint64_t size = 0;
        double power = 0.0;
        for (size_t j = 0; j < 1000; ++j)
        {
            size += histogram[j];
            power += (double) histogram[j] * bins.energies[j];
        }
        if (size == 0)
            return 0.0;

        power /= (double) size;
        const double integrated = std::pow (10.0, -20.0 / 10.0) * power;
        size_t index = 0;
        if (! (integrated < bins.boundaries[0]))
        {
            index = bins.binOf (integrated);
            if (integrated > bins.energies[index])
                ++index;
        }
        size = 0;
        for (size_t j = index; j < 1000; ++j)
            size += histogram[j];
        if (size == 0)
            return 0.0;

        const auto low = (std::uint64_t) ((double) (size - 1) * 0.1 + 0.5);
        const auto high = (std::uint64_t) ((double) (size - 1) * 0.95 + 0.5);
        size = 0;
        size_t j = index;
        while (size <= low)
            size += histogram[j++];
        const double lowEnergy = bins.energies[j - 1];
        while (size <= high)
            size += histogram[j++];
        const double highEnergy = bins.energies[j - 1];
        return energyToLoudness (highEnergy) - energyToLoudness (lowEnergy);
    }
} // namespace

double GatedLoudness::programmeLoudness (const std::vector<std::shared_ptr<const GatedLoudness>>& parts)
{
    std::vector<const LoudnessMeter*> meters;
    for (const auto& part : parts)
        if (part != nullptr && part->meter != nullptr)
            meters.push_back (part->meter.get());
    if (meters.empty())
        return -100.0;
    return std::max (-100.0, finiteOr (LoudnessMeter::getIntegratedLoudness (meters.data(), meters.size()), -100.0));
}

AudioMeasurer::AudioMeasurer (int channels, double rate, juce::int64 expectedLength, Figures wanted)
    : numChannels (channels),
      sampleRate (rate),
      figures (wanted),
      meter (std::make_unique<LoudnessMeter>()),
      truePeak (std::make_unique<Bs1770TruePeakMeter> (channels, rate)),
      piece (channels, pieceLength)
{
    meter->prepare (channels, rate, false);
    result.sampleRate = rate;
    if (figures.referencePeak)
        referenceMeter = std::make_unique<ReferenceTruePeakMeter> (channels);

    // The meter's 100 ms step (of the rate rounded to whole hertz).
    const auto wholeRate = (unsigned long) (std::max (16.0, rate) + 0.5);
    step = (int) ((wholeRate + 5) / 10);

    if (figures.picture)
    {
        truePeak->scanner().keepSteps (step);
        fft = std::make_unique<juce::dsp::FFT> (fftOrder);
        window = std::make_unique<juce::dsp::WindowingFunction<float>> ((size_t) fftSize, juce::dsp::WindowingFunction<float>::hann, true);
        frameData.assign ((size_t) channels, std::vector<float> ((size_t) 2 * fftSize, 0.0f));
        power.assign ((size_t) fftSize / 2, 0.0);
        frameHop = std::max<juce::int64> (fftSize, expectedLength / 400);
    }
}

AudioMeasurer::~AudioMeasurer() = default;

void AudioMeasurer::add (const float* const* channels, int numSamples)
{
    for (int done = 0; done < numSamples;)
    {
        const int n = std::min (numSamples - done, pieceLength - pieceFill);
        for (int ch = 0; ch < numChannels; ++ch)
            piece.copyFrom (ch, pieceFill, channels[ch] + done, n);
        pieceFill += n;
        done += n;
        if (pieceFill == pieceLength)
        {
            measure (piece.getArrayOfReadPointers(), pieceFill);
            pieceFill = 0;
        }
    }
}

void AudioMeasurer::measure (const float* const* channels, int numSamples)
{
    truePeak->add (channels, numSamples);
    if (referenceMeter != nullptr)
        referenceMeter->add (channels, numSamples);
    if (figures.picture)
        addToSpectrum (channels, numSamples);

    // The loudness meter is read at the end of every 100 ms step.
    const float* pointers[LoudnessMeter::maxChannels] {};
    for (int done = 0; done < numSamples;)
    {
        const int n = std::min (numSamples - done, step - inStep);
        for (int ch = 0; ch < numChannels; ++ch)
            pointers[ch] = channels[ch] + done;
        meter->addFrames (pointers, n);
        done += n;
        inStep += n;
        if (inStep == step)
            closeStep (true);
    }
}

void AudioMeasurer::closeStep (bool complete)
{
    // The short-term window: the thirty steps up to this one (silence before the start). A last,
    // incomplete step stands in for itself with the rest of the window taken from the steps
    // before at their mean.
    const double now = meter->getEnergyOfLast100ms();
    const auto earlier = [&] (int stepsBack) { return stepEnergies[(size_t) ((stepsClosed - stepsBack + 30 * 1000) % 30)]; };
    double sum = 0.0;
    if (complete)
    {
        stepEnergies[(size_t) (stepsClosed % 30)] = now;
        ++stepsClosed;
        for (const double e : stepEnergies)
            sum += e;
    }
    else
    {
        const double missing = (double) (step - inStep) / step;
        sum = std::max (0.0, now - missing * earlier (1)) + missing * earlier (30);
        for (int back = 1; back < 30; ++back)
            sum += earlier (back);
    }
    const double shortTerm = sum / 30.0;
    result.shortTermLufs.push_back (static_cast<float> (shortTerm > 0.0 ? std::max (-100.0, energyToLoudness (shortTerm)) : -100.0));

    // A short-term block for the loudness range every second from the third on.
    if (complete && stepsClosed >= 30 && (stepsClosed - 30) % 10 == 0)
        rangeHistogram.add (shortTerm);

    inStep = 0;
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
                window->multiplyWithWindowingTable (work.data(), (size_t) fftSize);
                fft->performFrequencyOnlyForwardTransform (work.data());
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
    if (pieceFill > 0)
        measure (piece.getArrayOfReadPointers(), pieceFill);
    pieceFill = 0;
    if (inStep > 0)
        closeStep (false);

    result.integratedLufs = std::max (-100.0, finiteOr (meter->getIntegratedLoudness(), -100.0));
    result.loudnessRangeLu = loudnessRange (rangeHistogram);
    result.maxTruePeakDb = 20.0 * std::log10 (std::max (1.0e-9, truePeak->peak()));
    result.gating = std::make_shared<const GatedLoudness> (std::move (meter));

    if (referenceMeter != nullptr)
        result.referenceTruePeakDb = std::max (-100.0, referenceMeter->peakDb());

    if (figures.picture)
    {
        auto stretches = truePeak->scanner().getStepMaxima();
        if ((juce::int64) stretches.size() < (juce::int64) result.shortTermLufs.size())
            stretches.push_back (truePeak->scanner().getCurrentStepMaximum());
        for (const double peak : stretches)
            result.truePeakDb.push_back (static_cast<float> (20.0 * std::log10 (std::max (1.0e-9, peak))));

        result.spectrumDb.assign ((size_t) fftSize / 2, -150.0f);
        if (frames > 0)
        {
            // Scaled so that a full-scale sine reads about 0 dB at its bin.
            const double scale = 4.0 / (static_cast<double> (fftSize) * fftSize * frames * numChannels);
            for (int i = 0; i < fftSize / 2; ++i)
                result.spectrumDb[(size_t) i] = static_cast<float> (10.0 * std::log10 (std::max (1.0e-15, power[(size_t) i] * scale)));
        }
    }
    return std::move (result);
}

AudioMeasurements measureAudio (const juce::AudioBuffer<float>& audio, double sampleRate, AudioMeasurer::Figures figures)
{
    AudioMeasurer measurer (audio.getNumChannels(), sampleRate, audio.getNumSamples(), figures);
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

AudioMeasurements measureWhole (const InputAudio& input, AudioMeasurer::Figures figures, const juce::String& stage,
                                const std::function<void (const juce::String&, double)>& progress)
{
    AudioMeasurer measurer (input.getNumChannels(), input.getSampleRate(), input.getLength(), figures);
    auto reader = input.read();
    constexpr int blockSize = 16384;
    juce::AudioBuffer<float> block (input.getNumChannels(), blockSize);
    for (juce::int64 done = 0; done < input.getLength(); done += blockSize)
    {
        const int n = (int) std::min<juce::int64> (blockSize, input.getLength() - done);
        reader->next (block, n);
        measurer.add (block.getArrayOfReadPointers(), n);
        if (progress)
            progress (stage, (double) done / (double) input.getLength());
    }
    return measurer.finish();
}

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
} // namespace quorvel::offline
