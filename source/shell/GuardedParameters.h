#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace quorvel
{
/* The framework's parameter classes with one difference: a value that is not a number, whether a
   host sends it, a user types it ("nan") or a saved state carries it, cannot become the
   parameter's value. Infinite and huge values already land on the nearest end of the range.

   Every conversion from a normalised value to a real one ends in the range's snapping, so the
   guard lives there and costs nothing on the audio thread. */

/** A linear float parameter with a step. A value that is not a number leaves it where it was.
    Its text never reads as a negative zero ("-0.0"): a value that rounds to zero is "0.0". */
class GuardedFloatParameter : public juce::AudioParameterFloat
{
public:
    GuardedFloatParameter (const juce::ParameterID& parameterID, const juce::String& name, float minimum, float maximum, float step,
                           float defaultValue);

    /** The framework's number of decimals for a step (0.1 gives 1, 1 gives 0). */
    static int decimalsForStep (float step) noexcept;

    /** The framework's text for a value, except that a value rounding to zero from below reads
        as zero ("0.0", not "-0.0"); cut to `maximumLength` characters when that is above 0. */
    static juce::String textForValue (float value, int decimals, int maximumLength);
};

/** A choice parameter. A value that is not a number leaves the choice where it was. */
class GuardedChoiceParameter : public juce::AudioParameterChoice
{
public:
    GuardedChoiceParameter (const juce::ParameterID& parameterID, const juce::String& name, const juce::StringArray& choices, int defaultIndex);

    const juce::NormalisableRange<float>& getNormalisableRange() const override { return guardedRange; }

private:
    juce::NormalisableRange<float> guardedRange;
};

/** An on/off switch with the framework's switch behaviour (0 or 1, "On" and "Off", a value above
    0.5 reads as on), except that a value that is not a number leaves it where it was and any other
    lands within 0 to 1. The framework's own switch stores whatever it is given, so it is a
    parameter of its own here rather than a variant of that one. */
class GuardedBoolParameter : public juce::RangedAudioParameter
{
public:
    GuardedBoolParameter (const juce::ParameterID& parameterID, const juce::String& name, bool defaultValue);

    bool get() const noexcept { return value.load() >= 0.5f; }

    const juce::NormalisableRange<float>& getNormalisableRange() const override { return guardedRange; }

private:
    float getValue() const override { return value.load(); }
    void setValue (float newValue) override;
    float getDefaultValue() const override { return defaultValue; }
    int getNumSteps() const override { return 2; }
    bool isDiscrete() const override { return true; }
    bool isBoolean() const override { return true; }
    juce::String getText (float normalisedValue, int maximumLength) const override;
    float getValueForText (const juce::String& text) const override;

    const float defaultValue;
    std::atomic<float> value;
    juce::NormalisableRange<float> guardedRange;
};
} // namespace quorvel
