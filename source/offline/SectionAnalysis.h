#pragma once

#include "offline/AudioMeasurements.h"
#include "offline/InputAudio.h"
#include "offline/OfflineAnalysis.h"

#include <optional>
#include <vector>

namespace quorvel::offline
{
/** The analysis stage of a job: the plug-in's analysis run on the loudest 20 s of a programme (a
    file, or the loudest track of an album), or on the section the user named, exactly as a host
    would play it. Its result is the settings state the loudness passes start from. */
struct SectionAnalysis
{
    std::optional<OfflineAnalysis> outcome; // none when no analysis ran
    juce::String note;                      // why none ran, when it was asked for
    juce::String inputName;                 // the input it listened to
    double fromSeconds = 0.0;               // where in that input
    double sectionInputLufs = -100.0;       // that section's loudness
    juce::MemoryBlock state;                // the settings after it

    /** Runs it over `inputs` (measured as `measured`, in the same order), starting from the
        settings `state`. `analyseAt` names the section's start in seconds, or none for the
        loudest 20 s. */
    static SectionAnalysis run (const std::vector<const InputAudio*>& inputs, const std::vector<const AudioMeasurements*>& measured,
                                const juce::MemoryBlock& state, std::optional<double> analyseAt, const OfflineRenderer::ProgressCallback& progress);

    /** Where the loudness passes start their search: the plug-in calibrates on the analysed
        section, and the whole programme (read through `inputGating`) is usually quieter than its
        loudest 20 s by about what the input says. None when no analysis proposed. */
    std::optional<float> startingCalibration (float sectionCalibration, const std::vector<std::shared_ptr<const GatedLoudness>>& inputGating) const;
};
} // namespace quorvel::offline
