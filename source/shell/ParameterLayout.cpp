#include "shell/ParameterLayout.h"

#include "shell/GuardedParameters.h"
#include "shell/ParameterIds.h"

#include <cmath>

namespace quorvel
{
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& definition : floatParameterDefinitions)
        layout.add (std::make_unique<GuardedFloatParameter> (juce::ParameterID { definition.id, 1 }, definition.name, definition.minimum,
                                                             definition.maximum, definition.step, definition.defaultValue));

    juce::StringArray choices;
    for (const auto* choice : styleChoices)
        choices.add (choice);

    layout.add (std::make_unique<GuardedChoiceParameter> (juce::ParameterID { ParamIds::style, 1 }, styleName, choices,
                                                          styleDefaultIndex));
    layout.add (std::make_unique<GuardedBoolParameter> (juce::ParameterID { ParamIds::match, 1 }, matchName, false));
    layout.add (std::make_unique<GuardedBoolParameter> (juce::ParameterID { ParamIds::bypass, 1 }, bypassName, false));

    return layout;
}

ParameterReader::ParameterReader (juce::AudioProcessorValueTreeState& parameters)
{
    for (size_t i = 0; i < floatParameterDefinitions.size(); ++i)
        floats[i] = parameters.getRawParameterValue (floatParameterDefinitions[i].id);

    style = parameters.getRawParameterValue (ParamIds::style);
    match = parameters.getRawParameterValue (ParamIds::match);
    bypass = parameters.getRawParameterValue (ParamIds::bypass);
}

SettingsSnapshot ParameterReader::read (float calibration, float ceilingMargin) const noexcept
{
    SettingsSnapshot s;

    const auto value = [] (const std::atomic<float>* p, float fallback, float minimum, float maximum)
    {
        const float v = p != nullptr ? p->load() : fallback;
        return std::isnan (v) ? fallback : juce::jlimit (minimum, maximum, v);
    };
    float* const fields[] = { &s.input, &s.amount, &s.dynamics, &s.width, &s.target, &s.ceiling,
                              &s.bass, &s.mids, &s.treble, &s.presence, &s.deess, &s.highpass };
    static_assert (std::size (fields) == floatParameterDefinitions.size());

    for (size_t i = 0; i < floatParameterDefinitions.size(); ++i)
    {
        const auto& definition = floatParameterDefinitions[i];
        *fields[i] = value (floats[i], *fields[i], definition.minimum, definition.maximum);
    }

    const auto lastChoice = static_cast<float> (styleChoices.size() - 1);
    s.style = static_cast<std::int32_t> (value (style, static_cast<float> (s.style), 0.0f, lastChoice));
    s.match = value (match, 0.0f, 0.0f, 1.0f) > 0.5f;
    s.bypass = value (bypass, 0.0f, 0.0f, 1.0f) > 0.5f;
    s.calibration = calibration;
    s.ceilingMargin = ceilingMargin;
    return s;
}
} // namespace quorvel
