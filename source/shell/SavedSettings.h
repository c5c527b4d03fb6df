#pragma once

#include "dsp/SettingsSnapshot.h"
#include "shell/ParameterIds.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quorvel
{
/** The parameter values an analysis proposal writes, as the processor applies it (amount at 100 %). */
std::array<std::pair<const char*, float>, 8> proposedParameterValues (const SettingsSnapshot& proposal);

/** A plug-in state as a freshly made processor holds it once it has loaded the state: the fifteen
    parameters through the parameters' own objects and conversions (the snapping, the guards
    against values that are not numbers), the calibration, the ceiling margin and the analysed
    flag. Made, changed, read and written without a processor and without the message thread, on
    any one thread at a time: what renders offline reads a state through it and plays exactly the
    settings the plug-in would.

    It changes values as the processor does: a state loads as the processor's own reader loads it,
    a parameter is set as one host gesture, a proposal as the analysis applies it. It writes the
    state the processor would save. Not copyable (the parameter objects hold their values); read
    the block again for a second one. */
class SavedSettings
{
public:
    /** A fresh plug-in's. */
    SavedSettings();
    ~SavedSettings();
    SavedSettings (SavedSettings&&) noexcept;
    SavedSettings& operator= (SavedSettings&&) noexcept;

    /** The settings a saved state holds, or nothing when the plug-in's reader refuses it. */
    static std::optional<SavedSettings> read (const juce::MemoryBlock& state);

    /** Loads a state on top of these, as the processor's setStateInformation does: a parameter it
        does not mention keeps its value. */
    void load (const juce::ValueTree& state);

    /** The settings a block takes (the processor's snapshotSettings). */
    SettingsSnapshot snapshot() const noexcept;

    /** A parameter's value as the processor holds it (its raw value); 0 for an unknown ID. */
    float value (const char* id) const noexcept;

    /** Sets a parameter as one complete host gesture: snapped to its step and range first. */
    void setByGesture (const char* id, float value);

    /** Applies an analysis's proposal and calibration, as the processor does when one is ready:
        the proposed parameters, the calibration, no ceiling margin, analysed. */
    void applyProposal (const SettingsSnapshot& proposal, float measuredLoudness);

    /** Puts in a calibration and a ceiling margin, held to what a state may carry. */
    void setCalibration (float calibrationLufs, float ceilingMarginDb);

    float getCalibration() const noexcept { return calibration; }
    float getCeilingMargin() const noexcept { return ceilingMargin; }
    bool isAnalysed() const noexcept { return analysed; }

    /** The state the processor would save holding these settings. */
    juce::MemoryBlock write() const;

private:
    struct Parameter;
    Parameter* find (const char* id) const noexcept;

    std::vector<std::unique_ptr<Parameter>> parameters; // host-index order
    juce::ValueTree tree;                               // the last state loaded (or a fresh one's)
    float calibration = -18.0f, ceilingMargin = 0.0f;
    bool analysed = false;
};
} // namespace quorvel
