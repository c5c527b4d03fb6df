#pragma once

#include "AudioMeasurements.h"
#include "OfflineMaster.h"

#include <optional>

namespace quorvel::tools
{
/** Everything the summary, the JSON report and the picture say about one master. */
struct MasterReport
{
    juce::String inputName;
    juce::File outputFile;
    double sampleRate = 48000.0;
    int numChannels = 2;
    double durationSeconds = 0.0;

    bool analysisRequested = false;
    juce::String analysisNote;                 // why no proposal was applied, when none was
    std::optional<OfflineMaster::AnalysisOutcome> analysis;
    double analysedFromSeconds = 0.0;

    float target = -14.0f, ceiling = -1.0f, calibration = -18.0f;
    AudioMeasurements input, output;
    OfflineMaster::RenderStatistics render;
};

/** The short human-readable summary printed on stdout. */
juce::String formatSummary (const MasterReport& report);

/** The same figures as a JSON document. */
juce::String formatJson (const MasterReport& report);

/** Words for an analysis state, as the summary shows them. */
juce::String describeAnalysisState (AnalysisState state);
} // namespace quorvel::tools
