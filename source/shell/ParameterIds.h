#pragma once

#include "dsp/SettingsSnapshot.h"

#include <array>

namespace quorvel
{
/** The fifteen parameter IDs, declared once. Everything that names a parameter (the layout,
    the settings snapshot, the saved state, the analysis and the window) uses these. */
namespace ParamIds
{
    inline constexpr const char* input = "input";
    inline constexpr const char* amount = "amount";
    inline constexpr const char* dynamics = "dynamics";
    inline constexpr const char* width = "width";
    inline constexpr const char* target = "target";
    inline constexpr const char* ceiling = "ceiling";
    inline constexpr const char* bass = "bass";
    inline constexpr const char* mids = "mids";
    inline constexpr const char* treble = "treble";
    inline constexpr const char* presence = "presence";
    inline constexpr const char* deess = "deess";
    inline constexpr const char* highpass = "highpass";
    inline constexpr const char* style = "style";
    inline constexpr const char* match = "match";
    inline constexpr const char* bypass = "bypass";
} // namespace ParamIds

/** One row of the parameter table: what the host sees of a continuous parameter. */
struct FloatParameterDefinition
{
    const char* id;
    const char* name;
    float minimum;
    float maximum;
    float step;
    float defaultValue;
    const char* unit;               // shown by the window after the value; the host sees no unit label
    float SettingsSnapshot::*field; // where a block's settings carry it
};

/** The twelve continuous parameters, in host-index order (indices 0 to 11). */
extern const std::array<FloatParameterDefinition, 12> floatParameterDefinitions;

/** The character choice (host index 12). */
inline constexpr const char* styleName = "Character";
inline constexpr std::array<const char*, 3> styleChoices { "Warm", "Balanced", "Open" };
inline constexpr int styleDefaultIndex = 1;

/** The two switches (host indices 13 and 14). */
inline constexpr const char* matchName = "Gain match";
inline constexpr const char* bypassName = "Bypass";

/** The tree type of the parameter state, also the root tag of the saved state. */
inline constexpr const char* stateTreeType = "QuorvelState";

inline constexpr int numParameters = 15;

/** Finds the row of a continuous parameter; nullptr for the choice, the switches or an unknown ID. */
const FloatParameterDefinition* findFloatParameterDefinition (const char* id) noexcept;
} // namespace quorvel
