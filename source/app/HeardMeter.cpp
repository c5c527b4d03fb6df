#include "app/HeardMeter.h"

#include <algorithm>
#include <cmath>

namespace quorvel::app
{
namespace
{
    float lufsOf (double energy) noexcept
    {
        return energy > 0.0 ? (float) std::max (-100.0, -0.691 + 10.0 * std::log10 (energy)) : -100.0f;
    }
} // namespace

void HeardMeter::prepare (int numChannels, double sampleRate)
{
    channels = numChannels;
    meter.prepare (numChannels, sampleRate, true);
    framesPerStep = std::max (1, (int) std::lround (sampleRate / 10.0));
    resetPending = true;
}

void HeardMeter::add (const float* const* audio, int numChannels, int numSamples) noexcept
{
    if (! meter.isPrepared() || numChannels != channels)
        return;
    if (resetPending.exchange (false))
    {
        meter.reset();
        inStep = 0;
        stepCount = 0;
        steps.fill (0.0);
        integrated = shortTerm = truePeak = -100.0f;
    }

    // Fed in pieces that end on the 100 ms steps, so that every step's energy is read once.
    const float* piece[8] {};
    for (int done = 0; done < numSamples;)
    {
        const int n = std::min (numSamples - done, framesPerStep - inStep);
        for (int ch = 0; ch < numChannels && ch < 8; ++ch)
            piece[ch] = audio[ch] + done;
        meter.addFrames (piece, n);
        done += n;
        inStep += n;
        if (inStep == framesPerStep)
            closeStep();
    }

    double peak = 0.0;
    for (int ch = 0; ch < numChannels; ++ch)
        peak = std::max (peak, meter.getTruePeak (ch));
    truePeak = peak > 0.0 ? (float) std::max (-100.0, 20.0 * std::log10 (peak)) : -100.0f;
}

void HeardMeter::closeStep() noexcept
{
    inStep = 0;
    steps[(size_t) (stepCount++ % (int) steps.size())] = meter.getEnergyOfLast100ms();
    const int filled = std::min (stepCount, (int) steps.size());
    double sum = 0.0;
    for (int i = 0; i < filled; ++i)
        sum += steps[(size_t) i];
    shortTerm = stepCount >= (int) steps.size() ? lufsOf (sum / (double) steps.size()) : -100.0f;
    const double whole = meter.getIntegratedLoudness();
    integrated = std::isfinite (whole) ? (float) std::max (-100.0, whole) : -100.0f;
}
} // namespace quorvel::app
