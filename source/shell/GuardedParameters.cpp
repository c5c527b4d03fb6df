#include "shell/GuardedParameters.h"

#include <cmath>

namespace quorvel
{
namespace
{
    /** The framework's snapping of a linear range with a step, except for values that are not a
        number: those give `current()`. */
    juce::NormalisableRange<float> steppedRange (float minimum, float maximum, float step, std::function<float()> current)
    {
        juce::NormalisableRange<float> range (minimum, maximum, {}, {},
                                              [step, current = std::move (current)] (float start, float end, float v)
                                              {
                                                  if (std::isnan (v))
                                                      return current();

                                                  if (step > 0.0f)
                                                      v = start + step * std::floor ((v - start) / step + 0.5f);

                                                  return (v <= start || end <= start) ? start : (v >= end ? end : v);
                                              });
        range.interval = step;
        return range;
    }
} // namespace

GuardedFloatParameter::GuardedFloatParameter (const juce::ParameterID& parameterID, const juce::String& name, float minimum, float maximum,
                                              float step, float defaultValue)
    : juce::AudioParameterFloat (
        parameterID, name, steppedRange (minimum, maximum, step, [this] { return get(); }), defaultValue,
        juce::AudioParameterFloatAttributes().withStringFromValueFunction ([decimals = decimalsForStep (step)] (float value, int maximumLength)
                                                                           { return textForValue (value, decimals, maximumLength); }))
{
}

int GuardedFloatParameter::decimalsForStep (float step) noexcept
{
    int decimals = 7;
    if (step > 0.0f)
    {
        if (std::abs (step - std::floor (step)) == 0.0f)
            return 0;

        auto v = std::abs (juce::roundToInt (step * std::pow (10.0f, static_cast<float> (decimals))));
        while (v % 10 == 0 && decimals > 0)
        {
            --decimals;
            v /= 10;
        }
    }
    return decimals;
}

juce::String GuardedFloatParameter::textForValue (float value, int decimals, int maximumLength)
{
    auto text = juce::String (value, decimals);
    if (text.startsWithChar ('-') && ! text.containsAnyOf ("123456789"))
        text = text.substring (1);
    return maximumLength > 0 ? text.substring (0, maximumLength) : text;
}

GuardedChoiceParameter::GuardedChoiceParameter (const juce::ParameterID& parameterID, const juce::String& name, const juce::StringArray& choices,
                                                int defaultIndex)
    : juce::AudioParameterChoice (parameterID, name, choices, defaultIndex),
      guardedRange (
          0.0f, static_cast<float> (choices.size()) - 1.0f, [] (float, float end, float v) { return juce::jlimit (0.0f, end, v * end); },
          [] (float, float end, float v) { return juce::jlimit (0.0f, 1.0f, v / end); },
          [this] (float start, float end, float v)
          {
              if (std::isnan (v))
                  return static_cast<float> (getIndex());
              return static_cast<float> (juce::roundToInt (juce::jlimit (start, end, v)));
          })
{
    guardedRange.interval = 1.0f;
}

GuardedBoolParameter::GuardedBoolParameter (const juce::ParameterID& parameterID, const juce::String& name, bool isOn)
    : juce::RangedAudioParameter (parameterID, name),
      defaultValue (isOn ? 1.0f : 0.0f),
      value (defaultValue),
      guardedRange (steppedRange (0.0f, 1.0f, 1.0f, [this] { return get() ? 1.0f : 0.0f; }))
{
}

void GuardedBoolParameter::setValue (float newValue)
{
    if (! std::isnan (newValue))
        value.store (juce::jlimit (0.0f, 1.0f, newValue));
}

juce::String GuardedBoolParameter::getText (float normalisedValue, int) const
{
    return normalisedValue >= 0.5f ? "On" : "Off";
}

float GuardedBoolParameter::getValueForText (const juce::String& text) const
{
    const auto lower = text.toLowerCase();
    for (const auto* on : { "on", "yes", "true" })
        if (lower == on)
            return 1.0f;
    for (const auto* off : { "off", "no", "false" })
        if (lower == off)
            return 0.0f;
    return text.getIntValue() != 0 ? 1.0f : 0.0f;
}
} // namespace quorvel
