#pragma once

#include "offline/AudioMeasurements.h"
#include "offline/LoudnessPasses.h"
#include "offline/MasterVerdict.h"
#include "offline/OfflineAnalysis.h"
#include "offline/OfflineRenderer.h"
#include "offline/ReferenceMatch.h"

#include <optional>

namespace quorvel::tools
{
/** Everything the summary, the JSON report and the picture say about one master (one track of
    an album carries the album's shared figures too). */
struct MasterReport
{
    juce::String inputName;
    juce::File outputFile;
    juce::String outputFormat; // "24-bit, 48 kHz" and the like
    double outputSampleRate = 48000.0;
    double sampleRate = 48000.0;
    int numChannels = 2;
    double durationSeconds = 0.0;

    bool analysisRequested = false;
    juce::String analysisNote; // why no proposal was applied, when none was
    std::optional<offline::OfflineAnalysis> analysis;
    double analysedFromSeconds = 0.0;
    juce::String analysedInput; // album: the track the analysis listened to

    bool referenceRequested = false;
    std::optional<offline::ReferenceMatch> reference; // what the reference moved, when it did
    juce::String referenceNote;                       // why it moved nothing, when it did not

    float target = -14.0f, ceiling = -1.0f, calibration = -18.0f;
    float sectionCalibration = -18.0f; // the plug-in's own, from the analysed section
    float workingCeiling = -1.0f;      // the limiter's, at or under the ceiling
    offline::AudioMeasurements input, output;
    offline::OfflineRenderer::RenderStatistics render;

    offline::LoudnessMode mode = offline::LoudnessMode::integrated;
    std::vector<offline::PassRecord> passes;
    int chosenPass = 0;
    bool loudnessReached = false;
    juce::String loudnessNote; // why not, when not
    bool ceilingHeld = true;   // the written true peak is at or under the ceiling
    juce::String ceilingNote;  // why not, when not

    bool album = false;
    double albumLufs = -100.0; // all tracks as one programme
    int albumTracks = 1;
    size_t albumIndex = 0;                  // this track's place in the album's order
    double trackTargetLufs = -100.0;        // the loudness its calibration aimed at (-100: it followed another track's)
    juce::String heldNote;                  // why it could not reach that, when it could not
    double differenceShrankLu = 0.0;        // how much its loudness difference to the others shrank, on average (negative: grew)
    double largestDifferenceChangeLu = 0.0; // the album's largest change of one pair of tracks' difference
    juce::String largestDifferencePair;     // that pair, "a.wav and b.wav"
    int comparedTracks = 0;                 // the album's tracks with gated loudness in and out

    /** How far the written master's true peak (the larger reading) stays under the ceiling. */
    double ceilingMarginDb() const noexcept { return (double) ceiling - output.worstTruePeakDb(); }

    /** The two promises, as every front end words them. */
    offline::MasterVerdict verdict() const { return { loudnessReached, loudnessNote, ceilingHeld, std::max (0.0, -ceilingMarginDb()), ceilingNote }; }
};

/** quorvel-master's exit statuses. */
enum ExitStatus
{
    exitMastered = 0,   // every master written (a missed loudness target is said, not failed)
    exitFailed = 1,     // a file could not be mastered
    exitUsage = 2,      // the command line is wrong
    exitOverCeiling = 3 // every master written, but a true peak is over the ceiling
};

/** The short human-readable summary printed on stdout. */
juce::String formatSummary (const MasterReport& report);

/** The same figures as a JSON object (juce::var), and as text. */
juce::var reportToJson (const MasterReport& report);
juce::String formatJson (const MasterReport& report);

/** An album's shared figures and its tracks, as JSON text. */
juce::String formatAlbumJson (const std::vector<MasterReport>& tracks);

/** An album's summary: the shared figures, the track differences and one table row per track. */
juce::String formatAlbumSummary (const std::vector<MasterReport>& tracks);

/** One row of the closing table of several masters. */
struct BatchEntry
{
    juce::String inputName;
    std::optional<MasterReport> report; // none when the file failed
    juce::String error;
};

/** The exit status a set of masters ends with: failed, over the ceiling, or mastered. */
int exitStatusFor (const std::vector<BatchEntry>& entries);

/** The closing table: one line per input, failures named with their reason. */
juce::String formatBatchTable (const std::vector<BatchEntry>& entries);

/** A batch's JSON: every master's report, and the failures. */
juce::String formatBatchJson (const std::vector<BatchEntry>& entries);

/** Words for an analysis state, as the summary shows them. */
juce::String describeAnalysisState (AnalysisState state);

/** JSON text of a value, with every number written as the shortest text that reads back to the
    same double. */
juce::String toJsonText (const juce::var& value);

/** The shortest decimal text that reads back to the same value. */
std::string shortestText (double value);
std::string shortestText (float value);

/** A float as the double its shortest text reads as (31.9f becomes 31.9, not 31.899999618...). */
double asReported (float value);
} // namespace quorvel::tools
