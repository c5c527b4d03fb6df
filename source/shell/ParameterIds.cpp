#include "shell/ParameterIds.h"

#include <cstring>

namespace quorvel
{
const std::array<FloatParameterDefinition, 12> floatParameterDefinitions { {
    { ParamIds::input, "Input trim", -18.0f, 18.0f, 0.1f, 0.0f, "dB", &SettingsSnapshot::input },
    { ParamIds::amount, "Mastering amount", 0.0f, 100.0f, 0.1f, 100.0f, "%", &SettingsSnapshot::amount },
    { ParamIds::dynamics, "Dynamics", 0.0f, 100.0f, 0.1f, 25.0f, "%", &SettingsSnapshot::dynamics },
    { ParamIds::width, "Stereo width", 0.0f, 150.0f, 0.1f, 100.0f, "%", &SettingsSnapshot::width },
    { ParamIds::target, "Target loudness", -20.0f, -6.0f, 0.1f, -14.0f, "LUFS", &SettingsSnapshot::target },
    { ParamIds::ceiling, "Output ceiling", -6.0f, 0.0f, 0.1f, -1.0f, "dBTP", &SettingsSnapshot::ceiling },
    { ParamIds::bass, "Bass", -6.0f, 6.0f, 0.1f, 0.0f, "dB", &SettingsSnapshot::bass },
    { ParamIds::mids, "Mids", -6.0f, 6.0f, 0.1f, 0.0f, "dB", &SettingsSnapshot::mids },
    { ParamIds::treble, "Treble", -6.0f, 6.0f, 0.1f, 0.0f, "dB", &SettingsSnapshot::treble },
    { ParamIds::presence, "Presence", -6.0f, 6.0f, 0.1f, 0.0f, "dB", &SettingsSnapshot::presence },
    { ParamIds::deess, "De-esser", 0.0f, 100.0f, 0.1f, 0.0f, "%", &SettingsSnapshot::deess },
    { ParamIds::highpass, "High pass", 20.0f, 80.0f, 1.0f, 20.0f, "Hz", &SettingsSnapshot::highpass },
} };

const FloatParameterDefinition* findFloatParameterDefinition (const char* id) noexcept
{
    for (const auto& definition : floatParameterDefinitions)
        if (std::strcmp (definition.id, id) == 0)
            return &definition;

    return nullptr;
}
} // namespace quorvel
