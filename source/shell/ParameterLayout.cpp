#include "shell/ParameterLayout.h"

#include "shell/GuardedParameters.h"
#include "shell/ParameterIds.h"

#include <cmath>
#include <limits>

namespace quorvel
{
std::vector<std::unique_ptr<juce::RangedAudioParameter>> createParameters()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;

    for (const auto& definition : floatParameterDefinitions)
        parameters.push_back (std::make_unique<GuardedFloatParameter> (juce::ParameterID { definition.id, 1 }, definition.name, definition.minimum,
                                                                       definition.maximum, definition.step, definition.defaultValue));

    juce::StringArray choices;
    for (const auto* choice : styleChoices)
        choices.add (choice);

    parameters.push_back (std::make_unique<GuardedChoiceParameter> (juce::ParameterID { ParamIds::style, 1 }, styleName, choices, styleDefaultIndex));
    parameters.push_back (std::make_unique<GuardedBoolParameter> (juce::ParameterID { ParamIds::match, 1 }, matchName, false));
    parameters.push_back (std::make_unique<GuardedBoolParameter> (juce::ParameterID { ParamIds::bypass, 1 }, bypassName, false));
    jassert (parameters.size() == (size_t) numParameters);
    return parameters;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    auto parameters = createParameters();
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (parameters.begin(), parameters.end());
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
    const auto load = [] (const std::atomic<float>* p) { return p != nullptr ? p->load() : std::numeric_limits<float>::quiet_NaN(); };
    std::array<float, numParameters> raw {};
    for (size_t i = 0; i < floats.size(); ++i)
        raw[i] = load (floats[i]);
    raw[12] = load (style);
    raw[13] = load (match);
    raw[14] = load (bypass);
    return settingsFromRawValues (raw, calibration, ceilingMargin);
}

SettingsSnapshot settingsFromRawValues (const std::array<float, 15>& raw, float calibration, float ceilingMargin) noexcept
{
    static_assert (numParameters == 15 && floatParameterDefinitions.size() == 12);
    SettingsSnapshot s;

    const auto value = [] (float v, float fallback, float minimum, float maximum)
    { return std::isnan (v) ? fallback : juce::jlimit (minimum, maximum, v); };
    // Each row names its own field: the table's order is the host's, not the record's.
    for (size_t i = 0; i < floatParameterDefinitions.size(); ++i)
    {
        const auto& definition = floatParameterDefinitions[i];
        auto& field = s.*definition.field;
        field = value (raw[i], field, definition.minimum, definition.maximum);
    }

    const auto lastChoice = static_cast<float> (styleChoices.size() - 1);
    s.style = static_cast<std::int32_t> (value (raw[12], static_cast<float> (s.style), 0.0f, lastChoice));
    s.match = value (raw[13], 0.0f, 0.0f, 1.0f) > 0.5f;
    s.bypass = value (raw[14], 0.0f, 0.0f, 1.0f) > 0.5f;
    s.calibration = calibration;
    s.ceilingMargin = ceilingMargin;
    return s;
}
} // namespace quorvel
