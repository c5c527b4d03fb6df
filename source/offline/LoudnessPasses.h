#pragma once

#include "offline/AudioMeasurements.h"
#include "offline/InputAudio.h"
#include "offline/MasterFileWriter.h"
#include "offline/MasterVerdict.h"
#include "offline/OfflineRenderer.h"
#include "offline/ToneStageRecording.h"

#include <memory>
#include <optional>
#include <vector>

namespace quorvel::offline
{
/** How the loudness calibration is chosen. */
enum class LoudnessMode
{
    integrated, // the whole written master's integrated loudness on the target
    section     // the plug-in's own calibration from the analysed section
};

/** One track of a pass, rendered into its temporary file and measured as written. */
struct TrackRender
{
    AudioMeasurements output;
    OfflineRenderer::RenderStatistics statistics;
    std::unique_ptr<MasterFileWriter> file; // complete, not yet in place
};

/** Renders one input with a plug-in state at a calibration and working ceiling, writing the
    master into a temporary file beside `destination` in the delivery format and measuring what it
    writes, after any rate conversion and dither (both true-peak readings; the picture's figures
    too when asked), as it goes. With `modelLimiters` it also models how the master's loudness
    would move with the loudness gain (the statistics' limiterLanes). No meter a window would
    read is fed: nobody watches this render. With a `toneStage` recording, the tone and dynamics
    stages' output is kept there by the first render and replayed by the later ones (the same
    master, sooner). */
TrackRender renderTrack (const InputAudio& input, const juce::MemoryBlock& state, float calibration, float workingCeiling,
                         const juce::File& destination, const DeliveryFormat& delivery, bool pictureFigures,
                         const OfflineRenderer::ProgressCallback& progress = {}, bool modelLimiters = false,
                         ToneStageRecording* toneStage = nullptr);

/** One track of a pass: its calibration, the loudness it aimed at and what it measured. */
struct TrackPass
{
    float calibration = -18.0f;
    double targetLufs = -14.0; // -100: none of its own (it follows another track's calibration)
    double integratedLufs = -100.0;
    juce::String heldNote; // why it cannot come closer to its aim, when it cannot
};

/** What one pass over the programme measured. */
struct PassRecord
{
    float calibration = -18.0f, workingCeiling = -1.0f; // calibration: the first track's
    double integratedLufs = -100.0;                     // all tracks as one programme
    double truePeakDb = -100.0;                         // libebur128, largest over the tracks
    double referenceTruePeakDb = -100.0;                // 16x windowed sinc, largest over the tracks
    double seconds = 0.0;
    double placementMissLu = 0.0; // an album's: the largest miss of a track that can still move from its aim
    std::vector<TrackPass> tracks;

    /** The larger of the two true-peak readings. */
    double worstTruePeakDb() const noexcept { return std::max (truePeakDb, referenceTruePeakDb); }
};

/** Whether a pass makes a better master than the one kept so far (none: any pass does). A pass
    whose true peak holds the ceiling beats one that does not; of two that hold it, the one closer
    to the target (the earlier on a tie); of two that do not, the one with the lower true peak.
    For an album, closer means the album's loudness to the target and its tracks to their aims:
    a track as far from its aim as AlbumTrackTargets::placeTolerance counts as much as the album
    as far from the target as AlbumTrackTargets::albumTolerance. */
bool isBetterPass (const PassRecord& candidate, const PassRecord* kept, double ceilingDbtp, double targetLufs) noexcept;

/** Masters a programme (one file, or an album's tracks with the same settings) in passes: render
    everything, measure what was written, correct the calibrations and the working ceiling, render
    again, until the loudness is on target and the true peak under the ceiling, or no pass can
    come closer. Each track has a calibration of its own, searched for in the same passes, aimed
    by AlbumTrackTargets so that an album's tracks keep their loudness differences; the working
    ceiling is shared. Keeps the files of the best pass. */
class LoudnessPasses
{
public:
    struct Track
    {
        const InputAudio* input = nullptr;
        juce::File destination;
        std::shared_ptr<const GatedLoudness> inputLoudness; // the input's, where an album's track aims from
    };

    struct Settings
    {
        LoudnessMode mode = LoudnessMode::integrated;
        DeliveryFormat delivery;
        int maxPasses = 8;
        double timeBudgetPasses = 10.0; // no pass starts after this many first passes' time (or a minute)
        int threads = 1;                // tracks rendered side by side
        bool pictureFigures = false;    // measure the masters' spectra and true peak over time
    };

    struct Outcome
    {
        std::vector<PassRecord> passes;
        int chosenPass = 0;
        std::vector<TrackRender> tracks; // the chosen pass's, files not yet in place
        bool loudnessReached = false;
        juce::String note;                                  // why not, when not
        bool ceilingHeld = true;                            // the written true peak is at or under the ceiling
        double overshootDb = 0.0;                           // how far over it, when not
        juce::String ceilingNote;                           // why not, when not
        float calibration = -18.0f, workingCeiling = -1.0f; // calibration: the first track's
        float ceiling = -1.0f;                              // the user's ceiling (the limiters hold the working one under it)
        juce::MemoryBlock state;                            // the plug-in state that plays the chosen (first) track's master

        /** How far under the user's ceiling the limiters hold, as the state carries it. */
        float ceilingMarginDb() const noexcept { return std::max (0.0f, ceiling - workingCeiling); }

        const PassRecord& chosen() const { return passes[(size_t) chosenPass]; }

        /** The two promises, as every front end words them. */
        MasterVerdict verdict() const { return { loudnessReached, note, ceilingHeld, overshootDb, ceilingNote }; }
    };

    LoudnessPasses (std::vector<Track> tracks, Settings settings);

    /** `state` holds the settings (analysis applied) and the plug-in's own calibration; every
        track's search starts from `firstCalibration` when given, else from that. */
    Outcome run (const juce::MemoryBlock& state, std::optional<float> firstCalibration = {}, const OfflineRenderer::ProgressCallback& progress = {});

private:
    std::vector<TrackRender> renderAll (const juce::MemoryBlock& state, const std::vector<float>& calibrations, float workingCeiling, int passNumber,
                                        bool modelLimiters, const OfflineRenderer::ProgressCallback& progress);

    std::vector<Track> tracks;
    Settings settings;
    std::vector<std::unique_ptr<ToneStageRecording>> toneStages; // each track's, made by its first pass
};
} // namespace quorvel::offline
