#pragma once

#include "shell/SettingsSnapshot.h"

#include <cstdint>

namespace quorvel
{
/** Where the analysis workflow stands; the window words its status from this. */
enum class AnalysisState : std::int32_t
{
    idle = 0,
    listening = 1,
    building = 2,
    ready = 3,
    notEnoughMusic = 4,
    cancelled = 5,
    unavailable = 6
};

/** A request posted for the audio thread, taken at the start of its next block. */
enum class AnalysisRequest : std::int32_t
{
    none = 0,
    start = 1,
    cancel = 2
};

/** What one analysis produced, handed from the analysis thread to the message thread. */
struct AnalysisResult
{
    SettingsSnapshot proposal;
    float measuredLoudness = -18.0f; // LUFS: the new calibration
    std::int32_t generation = 0;
};
} // namespace quorvel
