#include "dsp/PassMeasurement.h"

#include <algorithm>
#include <cmath>

namespace quorvel
{
void PassMeasurement::prepare (double newSampleRate, int numChannels, int lookaheadSamples, int latencySamples)
{
    sampleRate = newSampleRate;
    publishInterval = std::max (1, static_cast<int> (0.1 * sampleRate));
    // The chain's delay, and 0.1 s for its filters' ring to die away.
    latency = std::max (0, latencySamples) + static_cast<int> (0.1 * sampleRate);
    meter.prepare (numChannels, sampleRate, false);
    model.prepare (sampleRate, numChannels, lookaheadSamples);

    // Nothing is published here: the audio thread is the record's only writer, and publishes at
    // its first block.
    following = false;
    stale = false;
    samplesCounted = 0;
    outputToSkip = latency;
    samplesToPublish = 0;
    ++passNumber;
}

bool PassMeasurement::altersMaster (const SettingsSnapshot& a, const SettingsSnapshot& b) noexcept
{
    return a.input != b.input || a.amount != b.amount || a.dynamics != b.dynamics || a.width != b.width || a.target != b.target
        || a.ceiling != b.ceiling || a.bass != b.bass || a.mids != b.mids || a.treble != b.treble || a.presence != b.presence || a.deess != b.deess
        || a.highpass != b.highpass || a.calibration != b.calibration || a.ceilingMargin != b.ceilingMargin || a.style != b.style;
}

void PassMeasurement::follow (const SettingsSnapshot& blockSettings) noexcept
{
    if (following && ! altersMaster (settings, blockSettings))
    {
        // The settings rest: a measurement they moved away from is cleared now, once. While a host
        // automates a setting it moves every block, and nothing is cleared (nor counted) until it
        // stops.
        if (stale)
        {
            meter.reset();
            model.reset();
            stale = false;
        }
        return;
    }

    settings = blockSettings;
    following = true;
    stale = true;
    samplesCounted = 0;
    outputToSkip = latency;
    ++passNumber;
    publish();
}

void PassMeasurement::restart() noexcept
{
    following = false;
    stale = true;
    samplesCounted = 0;
    ++passNumber;
    publish();
}

bool PassMeasurement::counts (const float* const* input, int numChannels, int numSamples, bool plainMaster, bool analysing) const noexcept
{
    if (! following || stale || ! plainMaster || analysing)
        return false;
    for (int ch = 0; ch < numChannels; ++ch)
        for (int k = 0; k < numSamples; ++k)
            if (input[ch][k] != 0.0f)
                return true;
    return false;
}

void PassMeasurement::addOutput (const float* const* output, int numSamples) noexcept
{
    const int skipped = outputLeftOut (numSamples);
    if (skipped < numSamples)
    {
        const float* rest[2] = { output[0] + skipped, meter.getNumChannels() > 1 ? output[1] + skipped : nullptr };
        meter.addFrames (rest, numSamples - skipped);
    }
}

int PassMeasurement::outputLeftOut (int numSamples) noexcept
{
    const int skipped = std::min (outputToSkip, numSamples);
    outputToSkip -= skipped;
    samplesCounted += numSamples - skipped; // only what is measured counts towards its length
    return skipped;
}

void PassMeasurement::publishWhenDue (int numSamples) noexcept
{
    samplesToPublish -= numSamples;
    if (samplesToPublish > 0)
        return;
    samplesToPublish = publishInterval;
    publish();
}

void PassMeasurement::publish() noexcept
{
    PassReadings readings;
    readings.passNumber = passNumber;
    readings.settings = settings;
    if (stale)
        readings.limiterLanes.fill (-HUGE_VAL); // what the meters hold is not this pass's
    else
    {
        const double loudness = meter.isPrepared() ? meter.getIntegratedLoudness() : -HUGE_VAL;
        readings.integratedLufs = std::isfinite (loudness) ? loudness : -100.0;
        readings.seconds = static_cast<double> (samplesCounted) / sampleRate;
        readings.limiterLanes = model.getLoudnesses();
    }
    published.publish (readings);
}
} // namespace quorvel
