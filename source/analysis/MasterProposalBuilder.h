#pragma once

#include "dsp/SettingsSnapshot.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

namespace quorvel
{
/** Turns a captured section of a mix into a proposed master: a level pass, a three-band
    spectral pass, the proposal, and a render through the proposed tone and dynamics whose
    integrated loudness becomes the new calibration. Runs on a background thread and may
    allocate; it knows nothing of the processor or its threads. */
class MasterProposalBuilder
{
public:
    enum class Outcome
    {
        proposal,       // `proposal` and `measuredLoudness` hold the result
        notEnoughMusic, // too little audible material in the capture
        unavailable,    // the rendered loudness could not be measured
        stopped         // the stop check fired; nothing was decided
    };

    struct Measurements
    {
        double lowEnergy = 0.0, midEnergy = 0.0, highEnergy = 0.0; // 30-180, 180-2500, 2500-18000 Hz
        double sumOfSquares = 0.0;
        double peak = 0.0;
        int audibleSamples = 0;
        float inputLoudness = -100.0f; // LUFS, integrated
    };

    struct Result
    {
        Outcome outcome = Outcome::stopped;
        SettingsSnapshot proposal;
        float measuredLoudness = -100.0f; // LUFS of the rendered capture
        Measurements measurements;
    };

    /** Builds a proposal from the first `captureLength` samples of each of `numChannels` channels.
        `shouldStop` is asked before every 1024-sample block and every spectrum frame. */
    static Result build (const juce::AudioBuffer<float>& capture, int captureLength, double sampleRate, int numChannels,
                         const SettingsSnapshot& requestSettings, const std::function<bool()>& shouldStop);

    /** The proposal that follows from a capture's measurements (no audio involved). */
    static SettingsSnapshot propose (const Measurements& m, int captureLength, int numChannels, const SettingsSnapshot& requestSettings);
};
} // namespace quorvel
