#include "shell/ParameterIds.h"
#include "shell/QuorvelProcessor.h"

namespace quorvel
{
juce::AudioProcessorValueTreeState::ParameterLayout QuorvelProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& spec : floatParameterSpecs)
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { spec.id, 1 },
            spec.name,
            juce::NormalisableRange<float> { spec.minimum, spec.maximum, spec.step, 1.0f },
            spec.defaultValue));

    juce::StringArray choices;
    for (const auto* choice : styleChoices)
        choices.add (choice);

    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { ParamIds::style, 1 },
                                                              styleName, choices, styleDefaultIndex));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { ParamIds::match, 1 }, matchName, false));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { ParamIds::bypass, 1 }, bypassName, false));

    return layout;
}

SettingsSnapshot QuorvelProcessor::snapshotSettings() const noexcept
{
    SettingsSnapshot s;
    const auto value = [] (const std::atomic<float>* p, float fallback) { return p != nullptr ? p->load() : fallback; };

    s.input = value (raw.floats[0], s.input);
    s.amount = value (raw.floats[1], s.amount);
    s.dynamics = value (raw.floats[2], s.dynamics);
    s.width = value (raw.floats[3], s.width);
    s.target = value (raw.floats[4], s.target);
    s.ceiling = value (raw.floats[5], s.ceiling);
    s.bass = value (raw.floats[6], s.bass);
    s.mids = value (raw.floats[7], s.mids);
    s.treble = value (raw.floats[8], s.treble);
    s.presence = value (raw.floats[9], s.presence);
    s.deess = value (raw.floats[10], s.deess);
    s.highpass = value (raw.floats[11], s.highpass);
    s.style = static_cast<std::int32_t> (value (raw.style, static_cast<float> (s.style)));
    s.match = value (raw.match, 0.0f) > 0.5f;
    s.bypass = value (raw.bypass, 0.0f) > 0.5f;
    s.calibration = calibration.load();
    return s;
}
} // namespace quorvel
