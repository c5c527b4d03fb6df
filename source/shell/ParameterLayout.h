#pragma once

#include "dsp/SettingsSnapshot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace quorvel
{
/** The fifteen parameters as the host sees them, in host-index order: the twelve continuous ones,
    the character choice and the two switches, each guarded against values that are not numbers. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

/** The same fifteen parameters as objects of their own, in host-index order (for reading states
    without a processor). */
std::vector<std::unique_ptr<juce::RangedAudioParameter>> createParameters();

/** The parameters' raw values in host-index order (the twelve continuous ones, the character, the
    two switches) as a block's settings, with the given calibration and ceiling margin. A raw value
    outside its range (which the parameters never hold) gives the nearest end, one that is not a
    number the default. */
SettingsSnapshot settingsFromRawValues (const std::array<float, 15>& raw, float calibration, float ceilingMargin) noexcept;

/** Reads the parameters into a settings snapshot on any thread, the audio thread included:
    their raw values, looked up once, without allocating or locking. */
class ParameterReader
{
public:
    explicit ParameterReader (juce::AudioProcessorValueTreeState& parameters);

    /** The parameters' values with the given calibration and ceiling margin. A raw value outside
        its range (which the parameters never hold) gives the nearest end, one that is not a number
        the default. */
    SettingsSnapshot read (float calibration, float ceilingMargin) const noexcept;

private:
    std::array<std::atomic<float>*, 12> floats {};
    std::atomic<float>* style = nullptr;
    std::atomic<float>* match = nullptr;
    std::atomic<float>* bypass = nullptr;
};
} // namespace quorvel
