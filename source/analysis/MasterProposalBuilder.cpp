#include "analysis/MasterProposalBuilder.h"

#include "dsp/LoudnessMeter.h"
#include "dsp/MasteringChain.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel
{
namespace
{
    constexpr int blockSize = 1024;
    constexpr int fftOrder = 12;
    constexpr int fftSize = 1 << fftOrder;

    /** A fresh meter of integrated loudness (libebur128's histogram-mode reading, to the bit). */
    std::unique_ptr<LoudnessMeter> makeMeter (int numChannels, double sampleRate)
    {
        auto meter = std::make_unique<LoudnessMeter>();
        meter->prepare (numChannels, sampleRate, false);
        return meter;
    }

    float integratedLoudness (const LoudnessMeter& meter)
    {
        const double value = meter.getIntegratedLoudness();
        return std::isfinite (value) ? static_cast<float> (value) : -100.0f;
    }

    // The lower bound when below it, else the smaller of the value and the upper bound.
    float clampValue (float value, float lower, float upper)
    {
        return value < lower ? lower : std::min (value, upper);
    }

    float bandCorrection (double share, double total, double floorEnergy, double bandEnergy, float weight)
    {
        const auto db = static_cast<float> (10.0 * std::log10 (share * total / std::max (floorEnergy, bandEnergy)));
        return clampValue (db * weight, -2.5f, 2.5f);
    }
} // namespace

SettingsSnapshot MasterProposalBuilder::propose (const Measurements& m, int captureLength, int numChannels, const SettingsSnapshot& requestSettings)
{
    auto proposal = requestSettings;

    const double total = m.lowEnergy + m.midEnergy + m.highEnergy + 1.0e-15;
    const double floorEnergy = 0.04 * total;

    proposal.bass = bandCorrection (0.36, total, floorEnergy, m.lowEnergy, 0.5f);
    proposal.mids = bandCorrection (0.47, total, floorEnergy, m.midEnergy, 0.3f);
    proposal.treble = bandCorrection (0.17, total, floorEnergy, m.highEnergy, 0.45f);
    proposal.presence = 0.0f;

    const auto rms = static_cast<float> (std::sqrt (m.sumOfSquares / (static_cast<double> (captureLength) * numChannels)));
    const auto peak = static_cast<float> (m.peak);
    const float crest = 20.0f * std::log10 (std::max (1.0e-9f, peak)) - 20.0f * std::log10 (std::max (1.0e-9f, rms));
    proposal.dynamics = clampValue ((crest - 6.0f) * 5.0f, 10.0f, 55.0f);

    proposal.deess = clampValue (static_cast<float> (m.highEnergy / total - 0.19) * 150.0f, 0.0f, 40.0f);
    proposal.highpass = 25.0f;
    proposal.amount = 100.0f;
    proposal.match = false;
    proposal.bypass = false;
    return proposal;
}

namespace
{
    using Measurements = MasterProposalBuilder::Measurements;

    // The level pass over the raw capture: its sum of squares, peak, audible length and integrated
    // loudness. False when told to stop.
    bool measureLevels (const juce::AudioBuffer<float>& capture, int captureLength, double sampleRate, int numChannels,
                        const std::function<bool()>& shouldStop, Measurements& m)
    {
        auto inputMeter = makeMeter (numChannels, sampleRate);

        for (int b = 0; b < captureLength; b += blockSize)
        {
            if (shouldStop())
                return false;

            const int n = std::min (blockSize, captureLength - b);
            double blockSum = 0.0;

            for (int c = 0; c < numChannels; ++c)
            {
                const auto* samples = capture.getReadPointer (c, b);
                for (int k = 0; k < n; ++k)
                {
                    const float s = samples[k];
                    blockSum += static_cast<double> (s) * s;
                    m.peak = std::max (m.peak, static_cast<double> (std::abs (s)));
                }
            }

            m.sumOfSquares += blockSum;
            if (blockSum / (static_cast<double> (n) * numChannels) > 1.0e-6)
                m.audibleSamples += n;

            const float* channels[2] = { capture.getReadPointer (0, b), capture.getReadPointer (numChannels - 1, b) };
            inputMeter->addFrames (channels, n);
        }

        m.inputLoudness = integratedLoudness (*inputMeter);
        return true;
    }

    // The spectral pass: energy in three bands (30-180, 180-2500, 2500-18000 Hz) from
    // Hann-windowed 4096-point frames. False when told to stop.
    bool measureBands (const juce::AudioBuffer<float>& capture, int captureLength, double sampleRate, int numChannels,
                       const std::function<bool()>& shouldStop, Measurements& m)
    {
        juce::dsp::FFT fft (fftOrder);
        juce::dsp::WindowingFunction<float> window (fftSize, juce::dsp::WindowingFunction<float>::hann, true);
        std::vector<float> work (2 * fftSize);
        const int hop = std::max (fftSize, captureLength / 70);

        for (int start = 0; start + fftSize <= captureLength; start += hop)
        {
            if (shouldStop())
                return false;

            for (int c = 0; c < numChannels; ++c)
            {
                std::fill (work.begin(), work.end(), 0.0f);
                std::copy_n (capture.getReadPointer (c, start), fftSize, work.begin());
                window.multiplyWithWindowingTable (work.data(), fftSize);
                fft.performFrequencyOnlyForwardTransform (work.data());

                for (int i = 1; i < fftSize / 2; ++i)
                {
                    const double f = i * sampleRate / fftSize;
                    if (f < 30.0 || f > 18000.0)
                        continue;

                    const double energy = static_cast<double> (work[(size_t) i]) * work[(size_t) i];
                    if (f < 180.0)
                        m.lowEnergy += energy;
                    else if (f < 2500.0)
                        m.midEnergy += energy;
                    else
                        m.highEnergy += energy;
                }
            }
        }
        return true;
    }

    // The capture through the proposed tone and dynamics, measured: the calibration. Nothing when
    // told to stop.
    std::optional<float> renderedLoudness (const juce::AudioBuffer<float>& capture, int captureLength, double sampleRate, int numChannels,
                                           const SettingsSnapshot& proposal, const std::function<bool()>& shouldStop)
    {
        MasteringChain chain;
        chain.prepare (sampleRate, blockSize, numChannels);
        chain.update (proposal);

        auto outputMeter = makeMeter (numChannels, sampleRate);
        juce::AudioBuffer<float> render (numChannels, blockSize);

        for (int b = 0; b < captureLength; b += blockSize)
        {
            if (shouldStop())
                return std::nullopt;

            const int n = std::min (blockSize, captureLength - b);
            for (int c = 0; c < numChannels; ++c)
                render.copyFrom (c, 0, capture, c, b, n);

            chain.processToneAndDynamics (render, n);
            outputMeter->addFrames (render.getArrayOfReadPointers(), n);
        }
        return integratedLoudness (*outputMeter);
    }
} // namespace

MasterProposalBuilder::Result MasterProposalBuilder::build (const juce::AudioBuffer<float>& capture, int captureLength, double sampleRate,
                                                            int numChannels, const SettingsSnapshot& requestSettings,
                                                            const std::function<bool()>& shouldStop)
{
    Result result;
    auto& m = result.measurements;
    if (! measureLevels (capture, captureLength, sampleRate, numChannels, shouldStop, m))
        return result;

    // Enough music to judge?
    if (3.0 * sampleRate > m.audibleSamples || m.inputLoudness < -60.0f || m.sumOfSquares < 1.0e-12)
    {
        result.outcome = Outcome::notEnoughMusic;
        return result;
    }

    if (! measureBands (capture, captureLength, sampleRate, numChannels, shouldStop, m))
        return result;
    result.proposal = propose (m, captureLength, numChannels, requestSettings);

    const auto loudness = renderedLoudness (capture, captureLength, sampleRate, numChannels, result.proposal, shouldStop);
    if (! loudness.has_value())
        return result;
    result.measuredLoudness = *loudness;
    result.outcome = (! std::isfinite (result.measuredLoudness) || result.measuredLoudness < -65.0f) ? Outcome::unavailable : Outcome::proposal;
    return result;
}
} // namespace quorvel
