#pragma once

#include "dsp/AnalysisCapture.h"
#include "dsp/SettingsSnapshot.h"

#include <cstdint>

namespace quorvel
{
/** What one analysis produced, handed from the analysis thread to the message thread. */
struct AnalysisResult
{
    SettingsSnapshot proposal;
    float measuredLoudness = -18.0f; // LUFS: the new calibration
    std::int32_t generation = 0;
};
} // namespace quorvel
