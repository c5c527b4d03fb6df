#include "master/MasterJob.h"

#include "offline/AlbumTrackTargets.h"
#include "offline/AudioMeasurements.h"
#include "master/BatchRunner.h"
#include "offline/InputAudio.h"
#include "master/JobPlan.h"
#include "offline/LoudnessPasses.h"
#include "offline/MasterFileWriter.h"
#include "master/MasterPlot.h"
#include "master/MasterReport.h"
#include "shell/ParameterIds.h"
#include "master/ProgressPrinter.h"
#include "offline/ReferenceMatch.h"
#include "offline/SectionAnalysis.h"
#include "master/SideFiles.h"

#include "shell/SavedSettings.h"

// A job runs one way: options (JobPlan) -> input (opened, measured) -> analysis (SectionAnalysis)
// -> loudness passes (LoudnessPasses, which render the masters) -> writer (the masters committed,
// the side files written) -> report. Each stage gets what it needs once and hands its result on;
// the batch runner runs one such job per file, an album is one job over several inputs.

namespace quorvel::tools
{
namespace
{
    std::unique_ptr<offline::InputAudio> openInput (const juce::File& file)
    {
        try
        {
            return file == juce::File() ? offline::InputAudio::demoMix() : offline::InputAudio::openFile (file);
        }
        catch (const offline::InputError& e)
        {
            throw JobError { e.what() };
        }
    }

    // The input's loudness, range and true peak (and for a picture its spectrum), read as it
    // streams by.
    offline::AudioMeasurements measureInput (const offline::InputAudio& input, bool picture,
                                             const offline::OfflineRenderer::ProgressCallback& progress)
    {
        return offline::measureWhole (input, { false, picture }, "Measuring the input", progress);
    }

    // The reference record, measured before any work: one that cannot serve stops the job with
    // why, before anything is written.
    std::optional<offline::ReferenceProfile> measureReference (const MasterOptions& options, const offline::OfflineRenderer::ProgressCallback& progress)
    {
        if (options.reference == juce::File())
            return std::nullopt;
        try
        {
            return offline::ReferenceProfile::measure (*offline::InputAudio::openFile (options.reference), options.plotPng != juce::File(), progress);
        }
        catch (const offline::InputError& e)
        {
            const juce::String reason (e.what());
            throw JobError { reason.startsWith ("the reference") ? reason : "the reference: " + reason };
        }
    }

    bool targetGiven (const MasterOptions& options)
    {
        for (const auto& [id, value] : options.settings)
            if (id == ParamIds::target)
                return true;
        return false;
    }

    // The analysed section, read again: where the reference's proposal is measured.
    juce::AudioBuffer<float> analysedSection (const std::vector<const offline::InputAudio*>& inputs, const offline::SectionAnalysis& analysis,
                                              double& sampleRate)
    {
        const offline::InputAudio* in = inputs.front();
        for (const auto* i : inputs)
            if (i->getName() == analysis.inputName)
                in = i;
        sampleRate = in->getSampleRate();
        const int length = offline::OfflineAnalysis::captureLength (sampleRate);
        juce::AudioBuffer<float> section (in->getNumChannels(), length);
        in->read (std::llround (analysis.fromSeconds * sampleRate))->next (section, length);
        return section;
    }

    // The settings the job starts from: a saved state, then the command line's values, as gestures.
    juce::MemoryBlock startingSettings (const MasterOptions& options, const juce::MemoryBlock& startState)
    {
        auto settings = startState.getSize() > 0 ? SavedSettings::read (startState) : std::optional<SavedSettings> (SavedSettings());
        if (! settings.has_value())
            throw JobError { "'" + options.stateIn.getFullPathName() + "' is not a Quorvel plug-in state" };
        for (const auto& [id, value] : options.settings)
            settings->setByGesture (id.toRawUTF8(), value);
        return settings->write();
    }

    SettingsSnapshot settingsIn (const juce::MemoryBlock& state)
    {
        const auto settings = SavedSettings::read (state);
        return settings.has_value() ? settings->snapshot() : SettingsSnapshot {};
    }

    // The report of each track from what every stage found.
    void completeReports (std::vector<MasterReport>& reports, const offline::SectionAnalysis& analysis, const SettingsSnapshot& settled,
                          offline::LoudnessPasses::Outcome& outcome, bool album)
    {
        std::vector<std::shared_ptr<const offline::GatedLoudness>> gating;
        std::vector<double> inputLufs, outputLufs;
        for (size_t i = 0; i < reports.size(); ++i)
        {
            gating.push_back (outcome.tracks[i].output.gating);
            inputLufs.push_back (reports[i].input.integratedLufs);
            outputLufs.push_back (outcome.tracks[i].output.integratedLufs);
        }
        const double albumLufs = offline::GatedLoudness::programmeLoudness (gating);
        const auto differences = offline::AlbumDifferences::measure (inputLufs, outputLufs);

        const auto& chosen = outcome.chosen();
        for (size_t i = 0; i < reports.size(); ++i)
        {
            auto& r = reports[i];
            r.analysis = analysis.outcome;
            r.analysisNote = analysis.note;
            r.analysedFromSeconds = analysis.fromSeconds;
            r.analysedInput = album ? analysis.inputName : juce::String();
            r.target = settled.target;
            r.ceiling = settled.ceiling;
            r.sectionCalibration = settled.calibration;
            r.calibration = chosen.tracks[i].calibration;
            r.workingCeiling = outcome.workingCeiling;
            r.output = std::move (outcome.tracks[i].output);
            r.render = outcome.tracks[i].statistics;
            r.passes = outcome.passes;
            r.chosenPass = outcome.chosenPass;
            r.loudnessReached = outcome.loudnessReached;
            r.loudnessNote = outcome.note;
            r.ceilingHeld = outcome.ceilingHeld;
            r.ceilingNote = outcome.ceilingNote;
            r.albumLufs = albumLufs;
            r.albumIndex = i;
            r.trackTargetLufs = chosen.tracks[i].targetLufs;
            r.heldNote = chosen.tracks[i].heldNote;
            r.differenceShrankLu = differences.shrankLu[i];
            r.largestDifferenceChangeLu = differences.largestChangeLu;
            r.largestDifferencePair = reports[differences.largestPair[0]].inputName + " and " + reports[differences.largestPair[1]].inputName;
            r.comparedTracks = differences.comparedTracks;
        }
    }

    /** Masters one programme: a single file, or an album's tracks with one analysis, the same
        settings and a calibration each that keeps their loudness differences. Returns one report
        per track; the masters are in place. */
    std::vector<MasterReport> masterProgramme (const std::vector<const offline::InputAudio*>& inputs, const std::vector<juce::File>& outputs,
                                               const MasterOptions& options, const juce::MemoryBlock& startState, bool album,
                                               const offline::ReferenceProfile* reference, const offline::OfflineRenderer::ProgressCallback& progress,
                                               juce::MemoryBlock& finalState)
    {
        const auto settings = startingSettings (options, startState);

        // Input: each track measured as it streams by.
        std::vector<MasterReport> reports (inputs.size());
        std::vector<const offline::AudioMeasurements*> measured;
        std::vector<std::shared_ptr<const offline::GatedLoudness>> inputGating;
        for (size_t i = 0; i < inputs.size(); ++i)
        {
            auto& r = reports[i];
            r.inputName = inputs[i]->getName();
            r.outputFile = outputs[i];
            r.sampleRate = inputs[i]->getSampleRate();
            r.numChannels = inputs[i]->getNumChannels();
            r.durationSeconds = inputs[i]->getDurationSeconds();
            r.analysisRequested = options.analyse;
            r.mode = options.loudness;
            r.album = album;
            r.albumTracks = (int) inputs.size();
            r.input = measureInput (*inputs[i], options.plotPng != juce::File(), progress);
        }
        for (const auto& r : reports)
        {
            measured.push_back (&r.input);
            inputGating.push_back (r.input.gating);
        }

        // Analysis: the loudest 20 s of the programme (or where it is told to listen).
        offline::SectionAnalysis analysis;
        analysis.state = settings;
        if (options.analyse)
            analysis = offline::SectionAnalysis::run (inputs, measured, settings, options.analyseAt, progress);

        // Toward the reference: what the analysis proposed, moved on its section.
        std::optional<offline::ReferenceMatch> match;
        juce::String referenceNote;
        juce::AudioBuffer<float> section;
        double sectionRate = 48000.0;
        if (reference != nullptr)
        {
            if (analysis.outcome.has_value() && analysis.outcome->state == AnalysisState::ready)
            {
                if (progress)
                    progress ("Matching the reference", 0.0);
                section = analysedSection (inputs, analysis, sectionRate);
                match = offline::ReferenceMatch::propose (*reference, section, sectionRate, analysis.state, targetGiven (options));
                analysis.state = match->state;
            }
            else
                referenceNote = "not used: the analysis proposed nothing ("
                    + (analysis.note.isNotEmpty() ? analysis.note : describeAnalysisState (analysis.outcome ? analysis.outcome->state : AnalysisState::idle))
                    + ")";
        }
        const auto settled = settingsIn (analysis.state);

        // Loudness passes: the masters rendered until the programme reads its target.
        std::vector<offline::LoudnessPasses::Track> tracks;
        for (size_t i = 0; i < inputs.size(); ++i)
            tracks.push_back ({ inputs[i], outputs[i], reports[i].input.gating });
        offline::LoudnessPasses::Settings passSettings;
        passSettings.mode = options.loudness;
        passSettings.delivery = options.delivery;
        passSettings.threads = album ? options.jobs : 1;
        passSettings.pictureFigures = options.plotPng != juce::File();
        auto outcome = offline::LoudnessPasses (tracks, passSettings)
                           .run (analysis.state, analysis.startingCalibration (settled.calibration, inputGating), progress);

        // Writer: the chosen pass's files put in place.
        if (progress)
            progress ("Writing", 1.0);
        for (auto& t : outcome.tracks)
            t.file->commit();
        finalState = outcome.state;

        completeReports (reports, analysis, settled, outcome, album);
        if (match.has_value())
            match->measureMaster (section, sectionRate, outcome.state);
        for (auto& r : reports)
        {
            r.referenceRequested = reference != nullptr;
            r.reference = match;
            r.referenceNote = referenceNote;
        }
        for (size_t i = 0; i < reports.size(); ++i)
        {
            reports[i].outputFormat = options.delivery.describe (inputs[i]->getSampleRate());
            reports[i].outputSampleRate = options.delivery.fileRate (inputs[i]->getSampleRate());
        }
        return reports;
    }

    // One file (or the demo), or an album: one programme, its summary on stdout.
    int runProgramme (const MasterOptions& options, std::ostream& out, std::ostream& err)
    {
        const auto plan = JobPlan::forProgramme (options);
        const bool album = plan.album;
        const auto& outputs = plan.outputs;
        const auto& startState = plan.startState;

        std::vector<std::unique_ptr<offline::InputAudio>> inputs;
        std::vector<const offline::InputAudio*> inputPointers;
        for (const auto& f : plan.inputs)
        {
            inputs.push_back (openInput (f));
            inputPointers.push_back (inputs.back().get());
        }

        ProgressPrinter progress (err, ! options.quiet);
        const offline::OfflineRenderer::ProgressCallback progressCallback = [&progress] (const juce::String& stage, double fraction)
        { progress (stage, fraction); };
        const auto reference = measureReference (options, {});

        std::vector<MasterReport> reports;
        juce::MemoryBlock finalState;
        try
        {
            reports = masterProgramme (inputPointers, outputs, options, startState, album, reference ? &*reference : nullptr, progressCallback,
                                       finalState);
        }
        catch (const offline::InputError& e)
        {
            throw JobError { e.what() };
        }
        catch (const offline::OutputError& e)
        {
            throw JobError { e.what() };
        }

        if (options.stateOut != juce::File())
            SideFiles::writeBinary (options.stateOut, finalState, "state");
        if (options.reportJson != juce::File())
            SideFiles::writeText (options.reportJson, album ? formatAlbumJson (reports) : formatJson (reports.front()), "report");
        if (options.plotPng != juce::File())
            SideFiles::writePng (options.plotPng, drawMasterPlot (reports.front()));

        progress.finish();
        if (album)
            out << formatAlbumSummary (reports) << "\n";
        else
            out << formatSummary (reports.front()) << "\n";
        if (options.plotPng != juce::File())
            out << "Picture:            " << options.plotPng.getFullPathName() << "\n";
        if (options.reportJson != juce::File())
            out << "Report:             " << options.reportJson.getFullPathName() << "\n";
        if (options.stateOut != juce::File())
            out << "Plug-in state:      " << options.stateOut.getFullPathName() << "\n";
        out << std::flush;

        std::vector<BatchEntry> written;
        for (const auto& r : reports)
            written.push_back ({ r.inputName, r, {} });
        return exitStatusFor (written);
    }

    // Several files, each mastered on its own, side by side; a table at the end. A failed file
    // does not stop the others; the exit status says whether any failed.
    int runBatch (const MasterOptions& options, std::ostream& out, std::ostream& err)
    {
        const auto plan = JobPlan::forBatch (options);
        const auto& outputs = plan.outputs;
        ProgressPrinter progress (err, ! options.quiet);
        const auto reference = measureReference (options, {});

        std::vector<BatchEntry> entries ((size_t) options.inputs.size());
        for (int i = 0; i < options.inputs.size(); ++i)
            entries[(size_t) i].inputName = options.inputs[i].getFileName();

        std::atomic<int> finished { 0 };
        BatchRunner (options.jobs)
            .run (options.inputs.size(),
                  [&] (int i)
                  {
                      auto& entry = entries[(size_t) i];
                      try
                      {
                          JobPlan::checkOutput (options, options.inputs[i], outputs[(size_t) i]);
                          const auto input = openInput (options.inputs[i]);
                          juce::MemoryBlock unused;
                          entry.report = masterProgramme ({ input.get() }, { outputs[(size_t) i] }, options, plan.startState, false,
                                                          reference ? &*reference : nullptr, {}, unused)
                                             .front();
                      }
                      catch (const JobError& e)
                      {
                          entry.error = e.message;
                      }
                      catch (const std::exception& e)
                      {
                          entry.error = e.what();
                      }
                      progress.line ("[" + juce::String (++finished) + "/" + juce::String (options.inputs.size()) + "] " + entry.inputName
                                     + (entry.report ? " mastered" : " failed: " + entry.error));
                  });

        if (options.reportJson != juce::File())
            SideFiles::writeText (options.reportJson, formatBatchJson (entries), "report");

        progress.finish();
        out << formatBatchTable (entries) << "\n";
        if (options.reportJson != juce::File())
            out << "Report: " << options.reportJson.getFullPathName() << "\n";
        out << std::flush;

        for (const auto& e : entries)
            if (! e.report.has_value())
            {
                err << "quorvel-master: " << e.inputName << ": " << e.error << std::endl;
                break;
            }
        return exitStatusFor (entries);
    }

    int run (const MasterOptions& options, std::ostream& out, std::ostream& err)
    {
        if (options.inputs.size() > 1 && ! options.album)
            return runBatch (options, out, err);
        return runProgramme (options, out, err);
    }
} // namespace

int runMasterJob (const MasterOptions& options, std::ostream& out, std::ostream& err)
{
    try
    {
        return run (options, out, err);
    }
    catch (const CommandLineError& e)
    {
        err << "quorvel-master: " << e.message << std::endl;
        return exitUsage;
    }
    catch (const JobError& e)
    {
        err << "quorvel-master: " << e.message << std::endl;
    }
    catch (const std::exception& e)
    {
        err << "quorvel-master: " << e.what() << std::endl;
    }
    return exitFailed;
}
} // namespace quorvel::tools
