#pragma once

#include <cstdint>
#include <type_traits>

namespace quorvel
{
/** Every parameter value plus the loudness calibration and the ceiling margin, as one plain record. The audio thread
    takes one at the start of each block; the chain, the capture and the analysis each keep
    their own copy. The member initialisers are the plug-in as first loaded. */
struct SettingsSnapshot
{
    float input = 0.0f;         // dB
    float amount = 100.0f;      // %
    float dynamics = 25.0f;     // %
    float width = 100.0f;       // %
    float target = -14.0f;      // LUFS
    float ceiling = -1.0f;      // dBTP
    float bass = 0.0f;          // dB
    float mids = 0.0f;          // dB
    float treble = 0.0f;        // dB
    float presence = 0.0f;      // dB
    float deess = 0.0f;         // %
    float highpass = 20.0f;     // Hz
    float calibration = -18.0f; // LUFS, measured by the analysis
    float ceilingMargin = 0.0f; // dB the limiters hold under the ceiling (a saved master's own correction)
    std::int32_t style = 1;     // 0 Warm, 1 Balanced, 2 Open
    bool match = false;
    bool bypass = false;
};

static_assert (std::is_trivially_copyable_v<SettingsSnapshot>);
} // namespace quorvel
