#include "offline/LoudnessPasses.h"

#include "offline/AlbumTrackTargets.h"
#include "offline/BlockSinkThread.h"
#include "offline/CalibrationSearch.h"

#include "shell/SavedSettings.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace quorvel::offline
{
namespace
{
    // The settings `state` holds with a calibration and a working ceiling put in. The ceiling
    // parameter stays the user's; the limiters hold the working ceiling through the margin
    // under it that the state carries.
    SavedSettings settingsIn (const juce::MemoryBlock& state)
    {
        auto settings = SavedSettings::read (state);
        if (! settings.has_value())
            throw std::runtime_error ("the settings are not a Quorvel plug-in state");
        return std::move (*settings);
    }

    SavedSettings settingsFor (const juce::MemoryBlock& state, float calibration, float workingCeiling)
    {
        auto settings = settingsIn (state);
        settings.setCalibration (calibration, std::max (0.0f, settings.snapshot().ceiling - workingCeiling));
        return settings;
    }

    double secondsSince (juce::int64 ticks)
    {
        return juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - ticks);
    }

    // Where the tracks aim: an album's tracks from their inputs' loudness, one file at the target.
    AlbumTrackTargets aimsFor (const std::vector<LoudnessPasses::Track>& tracks, double target)
    {
        std::vector<AlbumTrackTargets::Input> inputs;
        std::vector<std::shared_ptr<const GatedLoudness>> album;
        for (const auto& t : tracks)
        {
            const double loudness = t.inputLoudness != nullptr ? GatedLoudness::programmeLoudness ({ t.inputLoudness }) : -100.0;
            inputs.push_back ({ loudness, t.input->getDurationSeconds() });
            album.push_back (t.inputLoudness);
        }
        return AlbumTrackTargets (target, std::move (inputs), GatedLoudness::programmeLoudness (album));
    }

    // A pass's figures: the album's (or the file's) loudness and true peaks, and each track's.
    PassRecord measurePass (const std::vector<TrackRender>& renders, const std::vector<float>& calibrations, const AlbumTrackTargets& aims)
    {
        PassRecord pass;
        pass.calibration = calibrations.front();
        std::vector<std::shared_ptr<const GatedLoudness>> gating;
        for (size_t i = 0; i < renders.size(); ++i)
        {
            const auto& r = renders[i];
            gating.push_back (r.output.gating);
            pass.truePeakDb = std::max (pass.truePeakDb, r.output.maxTruePeakDb);
            pass.referenceTruePeakDb = std::max (pass.referenceTruePeakDb, r.output.referenceTruePeakDb);
            const double aim = aims.hasAim (i) ? aims.targetFor (i) : -100.0;
            pass.tracks.push_back ({ calibrations[i], aim, GatedLoudness::programmeLoudness ({ r.output.gating }), {} });
        }
        pass.integratedLufs = GatedLoudness::programmeLoudness (gating);
        return pass;
    }

    // Aims every track's search where the tracks aim now and takes its next calibration; a
    // track without an aim of its own takes its guide's. False when no track moves.
    bool stepCalibrations (const AlbumTrackTargets& aims, std::vector<CalibrationSearch>& searches, std::vector<float>& calibrations)
    {
        bool moved = false;
        for (size_t i = 0; i < searches.size(); ++i)
        {
            if (! aims.hasAim (i))
                continue;
            searches[i].aimAt (aims.targetFor (i));
            if (const auto next = searches[i].next())
            {
                calibrations[i] = *next;
                moved = true;
            }
        }
        for (size_t i = 0; i < calibrations.size(); ++i)
            calibrations[i] = calibrations[aims.guideOf (i)];
        return moved;
    }

    // Why no pass can come closer when no track's search has a next calibration.
    juce::String whyNoTrackMoves (const AlbumTrackTargets& aims, const std::vector<CalibrationSearch>& searches,
                                  const std::vector<LoudnessPasses::Track>& tracks)
    {
        if (! aims.isAlbum())
        {
            const auto reason = searches.front().unreachableReason();
            return reason.isNotEmpty() ? reason : juce::String ("no calibration comes closer");
        }
        juce::String first;
        int held = 0;
        for (size_t i = 0; i < searches.size(); ++i)
        {
            if (! aims.hasAim (i))
                continue;
            if (searches[i].unreachableReason().isEmpty())
                return "no calibration comes closer";
            if (held++ == 0)
                first = tracks[i].input->getName() + ": " + searches[i].unreachableReason();
        }
        return "every track is held (" + first + (held > 1 ? ", and the others" : "") + ")";
    }
} // namespace

bool isBetterPass (const PassRecord& candidate, const PassRecord* kept, double ceilingDbtp, double targetLufs) noexcept
{
    if (kept == nullptr)
        return true;

    const bool holds = candidate.worstTruePeakDb() <= ceilingDbtp;
    const bool keptHolds = kept->worstTruePeakDb() <= ceilingDbtp;
    if (holds != keptHolds)
        return holds;
    if (! holds)
        return candidate.worstTruePeakDb() < kept->worstTruePeakDb();

    constexpr double missScale = AlbumTrackTargets::albumTolerance / AlbumTrackTargets::placeTolerance;
    const auto distance = [targetLufs] (const PassRecord& p)
    { return p.integratedLufs > -99.9 ? std::max (std::abs (p.integratedLufs - targetLufs), p.placementMissLu * missScale) : 1000.0; };
    return distance (candidate) < distance (*kept);
}

TrackRender renderTrack (const InputAudio& input, const juce::MemoryBlock& state, float calibration, float workingCeiling,
                         const juce::File& destination, const DeliveryFormat& delivery, bool pictureFigures,
                         const OfflineRenderer::ProgressCallback& progress, bool modelLimiters, ToneStageRecording* toneStage)
{
    const int channels = input.getNumChannels();
    const auto settings = settingsFor (state, calibration, workingCeiling).snapshot();

    TrackRender out;
    out.file = std::make_unique<MasterFileWriter> (destination, input.getSampleRate(), channels, delivery);
    const double fileRate = out.file->getFileRate();
    AudioMeasurer measuring (channels, fileRate, (juce::int64) std::llround ((double) input.getLength() * fileRate / input.getSampleRate()),
                             { true, pictureFigures });
    const auto measure = [&measuring] (const float* const* samples, int n) { measuring.add (samples, n); };
    auto reader = input.read();

    const bool stored = toneStage != nullptr && toneStage->startRender (settings, input.getSampleRate());

    // The file is written and measured on a thread of its own while the rest is rendered.
    BlockSinkThread written (channels, [&] (const float* const* samples, int n) { out.file->write (samples, n, measure); });
    out.statistics = OfflineRenderer::render (
        settings, input.getSampleRate(), channels, [&] (juce::AudioBuffer<float>& block, int n) { reader->next (block, n); }, input.getLength(),
        [&] (const float* const* samples, int n) { written.push (samples, n); }, progress,
        OfflineRenderer::Options { false, modelLimiters, stored ? toneStage : nullptr });
    written.finish();
    if (stored && ! toneStage->finishRender())
    {
        // The recording could not be read back: this render is not the master. Again, working
        // the stages (the recording is gone).
        return renderTrack (input, state, calibration, workingCeiling, destination, delivery, pictureFigures, progress, modelLimiters);
    }
    out.file->close (measure);
    out.output = measuring.finish();
    return out;
}

LoudnessPasses::LoudnessPasses (std::vector<Track> t, Settings s)
    : tracks (std::move (t)),
      settings (s)
{
}

std::vector<TrackRender> LoudnessPasses::renderAll (const juce::MemoryBlock& state, const std::vector<float>& calibrations, float workingCeiling,
                                                    int passNumber, bool modelLimiters, const OfflineRenderer::ProgressCallback& progress)
{
    std::vector<TrackRender> renders (tracks.size());
    const auto stage = "Pass " + juce::String (passNumber) + ": mastering";
    const auto renderOne = [&] (size_t i)
    {
        const auto trackProgress = [&, i] (const juce::String&, double fraction)
        {
            if (progress)
                progress (stage, ((double) i + fraction) / (double) tracks.size());
        };
        renders[i] = renderTrack (*tracks[i].input, state, calibrations[i], workingCeiling, tracks[i].destination, settings.delivery,
                                  settings.pictureFigures, trackProgress, modelLimiters, toneStages[i].get());
    };

    const int threads = std::min (std::max (1, settings.threads), (int) tracks.size());
    if (threads <= 1)
    {
        for (size_t i = 0; i < tracks.size(); ++i)
            renderOne (i);
        return renders;
    }

    // Tracks side by side; the first failure is passed on once all have stopped.
    std::atomic<size_t> nextTrack { 0 };
    std::exception_ptr failure;
    std::mutex failureLock;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back (
            [&]
            {
                for (size_t i = nextTrack++; i < tracks.size(); i = nextTrack++)
                {
                    try
                    {
                        renderOne (i);
                    }
                    catch (...)
                    {
                        std::lock_guard<std::mutex> guard (failureLock);
                        if (failure == nullptr)
                            failure = std::current_exception();
                    }
                }
            });
    for (auto& w : workers)
        w.join();
    if (failure != nullptr)
        std::rethrow_exception (failure);
    return renders;
}

namespace
{
    // Where the passes over one programme stand: the settings they render, the ceiling guard,
    // where each track aims and its search for a calibration, and what the next pass renders.
    struct PassSearch
    {
        SettingsSnapshot snapshot;
        CeilingGuard guard;
        AlbumTrackTargets aims;
        std::vector<CalibrationSearch> searches;
        std::vector<float> calibrations;
        juce::String fixedLoudness; // why the loudness cannot move (bypass, gain match), when it cannot
        bool searching = false;     // the integrated loudness is searched for
        bool reached = false;       // the last pass placed every track, under the ceiling
        juce::String stopNote;      // why the passes stopped short of the target

        PassSearch (const std::vector<LoudnessPasses::Track>& tracks, const SettingsSnapshot& settings, LoudnessMode mode,
                    std::optional<float> firstCalibration)
            : snapshot (settings),
              guard (settings.ceiling),
              aims (aimsFor (tracks, settings.target))
        {
            // The loudness stage applies (target - calibration) within -18 to +24 dB, and a saved
            // calibration lies within -65 to 12 LUFS.
            for (size_t i = 0; i < tracks.size(); ++i)
                searches.emplace_back (aims.targetFor (i), std::max (-65.0f, settings.target - 24.0f), std::min (12.0f, settings.target + 18.0f),
                                       aims.searchTolerance());

            if (settings.bypass)
                fixedLoudness = "the plug-in is bypassed: the master is the input";
            else if (settings.match)
                fixedLoudness = "gain match is on: the master keeps the input's loudness";
            searching = mode == LoudnessMode::integrated && fixedLoudness.isEmpty();
            calibrations.assign (tracks.size(), searching && firstCalibration.has_value() ? *firstCalibration : settings.calibration);
        }

        // Each track's search learns from its own loudness; a track that cannot come closer to
        // its aim is held. Returns the tracks' loudness and whether each is held.
        std::pair<std::vector<double>, std::vector<bool>> learnFrom (PassRecord& pass, const std::vector<TrackRender>& renders)
        {
            std::vector<double> trackLufs;
            std::vector<bool> held;
            for (size_t i = 0; i < pass.tracks.size(); ++i)
            {
                auto& t = pass.tracks[i];
                if (searching && aims.hasAim (i))
                {
                    searches[i].record (t.calibration, t.integratedLufs);
                    searches[i].recordModel (renders[i].statistics.limiterLanes);
                    t.heldNote = searches[i].unreachableReason();
                }
                trackLufs.push_back (t.integratedLufs);
                held.push_back (t.heldNote.isNotEmpty());
            }
            if (searching && aims.isAlbum())
                pass.placementMissLu = aims.largestMiss (trackLufs, held);
            return { trackLufs, held };
        }

        // Corrects the calibrations and, when the peak went over, the working ceiling too, all at
        // once, for the next pass; false when no pass can come closer than this one.
        bool correctAfter (const PassRecord& pass, const std::vector<double>& trackLufs, const std::vector<bool>& held,
                           const std::vector<LoudnessPasses::Track>& tracks)
        {
            // The working ceiling first, so that the next calibrations are stepped on the curve the
            // next pass renders. A bypassed plug-in's limiters are out of the path: a lower ceiling
            // changes nothing.
            const double peak = pass.worstTruePeakDb();
            const bool peakHolds = guard.holds (peak);
            if (! peakHolds)
            {
                const float ceilingBefore = guard.getWorkingCeiling();
                if (snapshot.bypass || ! guard.lowerFor (peak))
                    return false;
                for (auto& search : searches)
                    search.curveMoved (ceilingBefore - guard.getWorkingCeiling());
            }

            bool again = ! peakHolds;
            if (searching)
            {
                if (aims.placed (trackLufs, held, pass.integratedLufs) && peakHolds)
                    reached = true;
                else
                {
                    aims.update (trackLufs, held, pass.integratedLufs);
                    const bool moved = stepCalibrations (aims, searches, calibrations);
                    again = again || moved;
                    if (! moved && peakHolds)
                        stopNote = whyNoTrackMoves (aims, searches, tracks);
                }
            }
            return again;
        }

        // Whether the chosen pass keeps the two promises, and why not when it does not.
        void conclude (LoudnessPasses::Outcome& outcome, LoudnessMode mode) const
        {
            const auto& chosen = outcome.chosen();
            const double offBy = chosen.integratedLufs - snapshot.target;
            const bool onTarget = chosen.integratedLufs > -99.9 && std::abs (offBy) <= CalibrationSearch::tolerance;

            if (fixedLoudness.isNotEmpty())
                outcome.note = fixedLoudness;
            else if (mode == LoudnessMode::section)
            {
                outcome.loudnessReached = onTarget;
                if (! onTarget)
                    outcome.note = "section calibration: the whole master is "
                        + (chosen.integratedLufs > -99.9 ? juce::String (offBy, 1) + " LU from the target" : juce::String ("too quiet to measure"));
            }
            else if (guard.holds (chosen.worstTruePeakDb()))
            {
                outcome.loudnessReached = reached && outcome.chosenPass == (int) outcome.passes.size() - 1;
                if (! outcome.loudnessReached)
                    outcome.note = stopNote.isNotEmpty() ? stopNote : juce::String ("not on target");
            }
            else
            {
                outcome.loudnessReached = onTarget;
                if (! onTarget)
                    outcome.note = "the true peak went over the ceiling in every pass";
            }

            outcome.ceilingHeld = guard.holds (chosen.worstTruePeakDb());
            if (! outcome.ceilingHeld)
            {
                outcome.overshootDb = chosen.worstTruePeakDb() - guard.getCeiling();
                outcome.ceilingNote = snapshot.bypass
                    ? "the plug-in is bypassed: the master is the input"
                    : "no working ceiling down to " + juce::String (CeilingGuard::lowestCeiling, 1) + " dBTP held it";
            }
        }
    };
} // namespace

LoudnessPasses::Outcome LoudnessPasses::run (const juce::MemoryBlock& state, std::optional<float> firstCalibration,
                                             const OfflineRenderer::ProgressCallback& progress)
{
    jassert (! tracks.empty());
    PassSearch search (tracks, settingsIn (state).snapshot(), settings.mode, firstCalibration);

    // The first pass keeps what the tone and dynamics stages make of each track (they act before
    // the loudness gain and the limiters, the only things the passes change); the later ones
    // replay it.
    toneStages.clear();
    juce::int64 toneBytes = 0;
    for (const auto& t : tracks)
        toneBytes += ToneStageRecording::bytesFor (t.input->getNumChannels(), t.input->getLength() + (juce::int64) t.input->getSampleRate());
    for (const auto& t : tracks)
        toneStages.push_back (ToneStageRecording::beside (t.destination, t.input->getNumChannels(), toneBytes));

    Outcome outcome;
    const auto started = juce::Time::getHighResolutionTicks();
    double firstPassSeconds = 0.0;
    for (int passNumber = 1;; ++passNumber)
    {
        const auto passStarted = juce::Time::getHighResolutionTicks();
        // Every pass of a search also models how its loudness would move with the gain: the next aims by it.
        auto renders = renderAll (state, search.calibrations, search.guard.getWorkingCeiling(), passNumber, search.searching, progress);

        auto pass = measurePass (renders, search.calibrations, search.aims);
        pass.workingCeiling = search.guard.getWorkingCeiling();
        pass.seconds = secondsSince (passStarted);
        if (passNumber == 1)
            firstPassSeconds = pass.seconds;
        const auto [trackLufs, held] = search.learnFrom (pass, renders);
        outcome.passes.push_back (pass);

        // The best master so far: under the ceiling and closest to the target, or, while no pass
        // holds the ceiling, the one that comes closest to it.
        if (isBetterPass (pass, outcome.tracks.empty() ? nullptr : &outcome.chosen(), search.guard.getCeiling(), search.snapshot.target))
        {
            outcome.tracks = std::move (renders);
            outcome.chosenPass = (int) outcome.passes.size() - 1;
        }

        if (! search.correctAfter (pass, trackLufs, held, tracks))
            break;
        if (passNumber >= settings.maxPasses || secondsSince (started) > std::max (60.0, settings.timeBudgetPasses * firstPassSeconds))
        {
            search.stopNote = "not on target within " + juce::String (passNumber) + " passes";
            break;
        }
    }

    const auto& chosen = outcome.chosen();
    outcome.calibration = chosen.calibration;
    outcome.workingCeiling = chosen.workingCeiling;
    search.conclude (outcome, settings.mode);
    outcome.ceiling = search.snapshot.ceiling;
    outcome.state = settingsFor (state, outcome.calibration, outcome.workingCeiling).write();
    return outcome;
}
} // namespace quorvel::offline
