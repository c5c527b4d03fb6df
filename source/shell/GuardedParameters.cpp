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

GuardedFloatParameter::GuardedFloatParameter (const juce::ParameterID& parameterID, const juce::String& name, float minimum,
                                              float maximum, float step, float defaultValue)
    : juce::AudioParameterFloat (parameterID, name, steppedRange (minimum, maximum, step, [this] { return get(); }), defaultValue)
{
}

GuardedChoiceParameter::GuardedChoiceParameter (const juce::ParameterID& parameterID, const juce::String& name,
                                                const juce::StringArray& choices, int defaultIndex)
    : juce::AudioParameterChoice (parameterID, name, choices, defaultIndex),
      guardedRange (0.0f, static_cast<float> (choices.size()) - 1.0f,
                    [] (float, float end, float v) { return juce::jlimit (0.0f, end, v * end); },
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

GuardedBoolParameter::GuardedBoolParameter (const juce::ParameterID& parameterID, const juce::String& name, bool defaultValue)
    : juce::AudioParameterBool (parameterID, name, defaultValue),
      guardedRange (steppedRange (0.0f, 1.0f, 1.0f, [] { return 0.0f; }))
{
}
} // namespace quorvel
