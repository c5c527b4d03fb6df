#include "app/LevelMatchedSwitch.h"

#include <algorithm>
#include <cmath>

namespace quorvel::app
{
void LevelMatchedSwitch::prepare (double sampleRate) noexcept
{
    blendStep = (float) (1.0 / (0.02 * sampleRate));
    gainCoefficient = (float) (1.0 - std::exp (-1.0 / (0.05 * sampleRate)));
    settle();
}

void LevelMatchedSwitch::setMatchGainDb (float gainDb) noexcept
{
    targetGain = std::pow (10.0f, gainDb / 20.0f);
}

void LevelMatchedSwitch::settle() noexcept
{
    blend = wantOriginal ? 1.0f : 0.0f;
    gain = targetGain;
}

void LevelMatchedSwitch::process (const float* const* master, const float* const* original, float* const* out, int numChannels,
                                  int numSamples) noexcept
{
    if (beginBlock())
    {
        rest (numSamples);
        for (int ch = 0; ch < numChannels; ++ch)
            if (out[ch] != master[ch])
                std::copy (master[ch], master[ch] + numSamples, out[ch]);
        return;
    }
    mix (master, original, out, numChannels, numSamples);
}

bool LevelMatchedSwitch::beginBlock() noexcept
{
    goal = wantOriginal.load() ? 1.0f : 0.0f;
    return blend == 0.0f && goal == 0.0f;
}

void LevelMatchedSwitch::rest (int numSamples) noexcept
{
    // None once its step is lost in its rounding: then every later step is too.
    const float wantedGain = targetGain.load();
    if (gain + (wantedGain - gain) * gainCoefficient != gain)
        for (int i = 0; i < numSamples; ++i)
            gain += (wantedGain - gain) * gainCoefficient;
}

void LevelMatchedSwitch::mix (const float* const* master, const float* const* original, float* const* out, int numChannels, int numSamples) noexcept
{
    const float wantedGain = targetGain.load();
    for (int i = 0; i < numSamples; ++i)
    {
        if (blend < goal)
            blend = std::fmin (goal, blend + blendStep);
        else if (blend > goal)
            blend = std::fmax (goal, blend - blendStep);
        gain += (wantedGain - gain) * gainCoefficient;

        const float fromOriginal = blend * gain, fromMaster = 1.0f - blend;
        for (int ch = 0; ch < numChannels; ++ch)
            out[ch][i] = master[ch][i] * fromMaster + original[ch][i] * fromOriginal;
    }
}
} // namespace quorvel::app
