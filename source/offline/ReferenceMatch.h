#pragma once

#include "offline/InputAudio.h"
#include "offline/OfflineRenderer.h"
#include "offline/SpectralBalance.h"

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

namespace quorvel::offline
{
/** A finished record measured as the analysis measures a mix: its loudest 20 s (the whole file
    when it is shorter, from 10 s), and the whole file's integrated loudness. */
struct ReferenceProfile
{
    juce::String name;
    double integratedLufs = -100.0;
    double fromSeconds = 0.0, sectionSeconds = 0.0;
    SpectralBalance balance;
    std::vector<float> spectrumDb; // the whole record's average power spectrum, when asked for (as AudioMeasurements has it)
    double sampleRate = 48000.0;

    static constexpr double shortestSeconds = 10.0;

    /** Measures `reference` (with `spectrum`, its average spectrum for a picture too); throws
        InputError with a one-line reason when it cannot serve (too short, silent). Another rate or
        channel count than the mix's is measured as it is. */
    static ReferenceProfile measure (const InputAudio& reference, bool spectrum = false, const OfflineRenderer::ProgressCallback& progress = {});
};

/** Moves the settings a mix's analysis proposed toward a reference record: the four tone
    controls so that the master's balance (the mix's analysed section through the tone and
    dynamics stages) comes to the reference's within the controls' ranges, the dynamics by the
    difference in crest factor, the width by the difference in side energy, the target to the
    reference's loudness (within the target's range) unless the user gave one. The de-esser, the
    high-pass, the character and the amount stay the analysis's (AMOUNT blends toward the mix).
    The calibration is measured again on the section with the new settings. */
struct ReferenceMatch
{
    struct BandOutcome
    {
        float proposedDb = 0.0f;        // the control's new value
        double beforeDb = 0.0;          // the mix's difference to the reference, before mastering
        double afterDb = 0.0;           // the master's (set by `measureMaster`)
        juce::String note;              // what could not be reached, and why
    };

    ReferenceProfile reference;
    SpectralBalance mix, master;
    std::array<BandOutcome, SpectralBalance::numBands> bands;
    float dynamics = 25.0f, width = 100.0f, target = -14.0f;
    juce::String dynamicsNote, widthNote, targetNote;
    juce::MemoryBlock state; // the settings moved toward the reference

    /** `section` is the mix's analysed section, `analysedState` the settings after its analysis.
        With `targetGiven`, the target stays as it is. */
    static ReferenceMatch propose (const ReferenceProfile& reference, const juce::AudioBuffer<float>& section, double sampleRate,
                                   const juce::MemoryBlock& analysedState, bool targetGiven);

    /** The master's balance on the same section, played through the whole chain with `finalState`:
        each band's `afterDb`. */
    void measureMaster (const juce::AudioBuffer<float>& section, double sampleRate, const juce::MemoryBlock& finalState);
};
} // namespace quorvel::offline
