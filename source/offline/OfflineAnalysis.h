#pragma once

#include "offline/OfflineRenderer.h"

#include "dsp/AnalysisCapture.h"
#include "shell/SavedSettings.h"

#include <utility>
#include <vector>

namespace quorvel::offline
{
/** The plug-in's analysis of a section without a processor: the section captured as the block
    path captures it (20 seconds of cleaned input, in 512-sample blocks), the master proposed
    from it with the settings it started from, and the proposal applied to those settings as the
    processor applies it. Runs on the calling thread, any thread. */
struct OfflineAnalysis
{
    AnalysisState state = AnalysisState::idle;                             // ready when a proposal was applied
    std::vector<std::pair<juce::String, std::pair<float, float>>> changes; // ID, before, after
    float calibrationBefore = -18.0f, calibrationAfter = -18.0f;

    /** The samples the analysis listens to at a rate. */
    static int captureLength (double sampleRate) noexcept;

    /** Listens to the capture length of `source` (already at the section's start; silence past
        the input's end is the source's to give) with `settings`, and applies the outcome to them. */
    static OfflineAnalysis run (SavedSettings& settings, double sampleRate, int numChannels, const OfflineRenderer::BlockSource& source,
                                const OfflineRenderer::ProgressCallback& progress = {});
};
} // namespace quorvel::offline
