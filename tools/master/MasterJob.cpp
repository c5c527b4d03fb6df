#include "MasterJob.h"

#include "AlbumTrackTargets.h"
#include "AudioMeasurements.h"
#include "BatchRunner.h"
#include "InputAudio.h"
#include "LoudnessPasses.h"
#include "MasterFileWriter.h"
#include "MasterPlot.h"
#include "MasterReport.h"
#include "OfflineMaster.h"

#include "shell/SavedStateFormat.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <mutex>

#if JUCE_WINDOWS
 #include <io.h>
 #define QUORVEL_ISATTY(fd) _isatty (fd)
#else
 #include <unistd.h>
 #define QUORVEL_ISATTY(fd) isatty (fd)
#endif

namespace quorvel::tools
{
namespace
{
    struct JobError
    {
        juce::String message;
    };

    /** Progress on stderr for work that takes longer than a second: one updating line on a
        terminal, plain lines (one per stage and tenth) otherwise. Safe to call from any thread. */
    class ProgressPrinter
    {
    public:
        ProgressPrinter (std::ostream& stream, bool enabled)
            : err (stream), on (enabled), terminal (QUORVEL_ISATTY (2) != 0), started (juce::Time::getMillisecondCounter()) {}

        ~ProgressPrinter() { finish(); }

        void operator() (const juce::String& stage, double fraction)
        {
            std::lock_guard<std::mutex> guard (lock);
            if (! on || juce::Time::getMillisecondCounter() - started < 1000)
                return;

            const int percent = juce::jlimit (0, 100, (int) (fraction * 100.0));
            if (terminal)
            {
                if (stage != lastStage || percent != lastPercent)
                    err << "\r" << (stage + " " + juce::String (percent) + "%").paddedRight (' ', 48) << std::flush;
                shown = true;
            }
            else if (stage != lastStage || percent / 10 != lastPercent / 10)
                err << stage << " " << percent << "%" << std::endl;

            lastStage = stage;
            lastPercent = percent;
        }

        /** A line of its own (a file done, in a batch). */
        void line (const juce::String& text)
        {
            std::lock_guard<std::mutex> guard (lock);
            if (! on)
                return;
            clear();
            err << text << std::endl;
        }

        void finish()
        {
            std::lock_guard<std::mutex> guard (lock);
            clear();
        }

    private:
        void clear()
        {
            if (shown)
                err << "\r" << juce::String().paddedRight (' ', 48) << "\r" << std::flush;
            shown = false;
        }

        std::ostream& err;
        bool on, terminal;
        juce::uint32 started;
        juce::String lastStage;
        int lastPercent = -1;
        bool shown = false;
        std::mutex lock;
    };

    void checkWritable (const juce::File& file, bool force, const juce::String& what)
    {
        if (file.isDirectory())
            throw JobError { "cannot write " + what + " '" + file.getFullPathName() + "': it is a folder" };
        if (file.exists() && ! force)
            throw JobError { what + " '" + file.getFullPathName() + "' exists; use --force to replace it" };
        const auto folder = file.getParentDirectory();
        if (! folder.isDirectory() || ! folder.hasWriteAccess())
            throw JobError { "cannot write " + what + " '" + file.getFullPathName() + "': its folder does not exist or is not writable" };
    }

    // Writes through a temporary file in the destination folder, renamed over the target at the end.
    template <typename WriteFunction>
    void writeAtomically (const juce::File& target, const juce::String& what, WriteFunction&& write)
    {
        juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
        {
            std::unique_ptr<juce::FileOutputStream> stream (temp.getFile().createOutputStream());
            if (stream == nullptr || stream->failedToOpen())
                throw JobError { "cannot write " + what + " '" + target.getFullPathName() + "'" };
            if (! write (std::move (stream)))
                throw JobError { "cannot write " + what + " '" + target.getFullPathName() + "'" };
        }
        if (! temp.overwriteTargetFileWithTemporary())
            throw JobError { "cannot replace " + what + " '" + target.getFullPathName() + "'" };
    }

    void writeText (const juce::File& target, const juce::String& text, const juce::String& what)
    {
        writeAtomically (target, what, [&] (std::unique_ptr<juce::FileOutputStream> stream)
                         { return stream->writeText (text, false, false, "\n") && (stream->flush(), stream->getStatus().wasOk()); });
    }

    void writeBinary (const juce::File& target, const juce::MemoryBlock& data, const juce::String& what)
    {
        writeAtomically (target, what, [&] (std::unique_ptr<juce::FileOutputStream> stream)
                         { return stream->write (data.getData(), data.getSize()) && (stream->flush(), stream->getStatus().wasOk()); });
    }

    void writePng (const juce::File& target, const juce::Image& image)
    {
        writeAtomically (target, "plot", [&] (std::unique_ptr<juce::FileOutputStream> stream)
        {
            juce::PNGImageFormat png;
            return png.writeImageToStream (image, *stream) && (stream->flush(), stream->getStatus().wasOk());
        });
    }

    // The output checks that can be made before any work: format, no overwriting the input, folder.
    void checkOutput (const MasterOptions& options, const juce::File& input, const juce::File& output)
    {
        if (MasterFileWriter::formatFor (output) == nullptr)
            throw JobError { "cannot write '" + output.getFileName() + "': the output must end in .wav, .aif, .aiff or .flac" };
        const auto ext = output.getFileExtension().toLowerCase();
        if (options.floatOutput && ext != ".wav" && ext != ".wave")
            throw JobError { "--float needs a .wav output" };
        if (input != juce::File() && output == input)
            throw JobError { "the output would overwrite the input" };
        checkWritable (output, options.force, "output");
    }

    std::unique_ptr<InputAudio> openInput (const juce::File& file)
    {
        try
        {
            return file == juce::File() ? InputAudio::demoMix() : InputAudio::openFile (file);
        }
        catch (const InputError& e)
        {
            throw JobError { e.what() };
        }
    }

    // The input's loudness, range and true peak (and for a picture its spectrum), read as it
    // streams by.
    AudioMeasurements measureInput (const InputAudio& input, bool picture, const OfflineMaster::ProgressCallback& progress)
    {
        AudioMeasurer measurer (input.getNumChannels(), input.getSampleRate(), input.getLength(), { false, picture });
        auto reader = input.read();
        constexpr int blockSize = 16384;
        juce::AudioBuffer<float> block (input.getNumChannels(), blockSize);
        for (juce::int64 done = 0; done < input.getLength(); done += blockSize)
        {
            const int n = (int) std::min<juce::int64> (blockSize, input.getLength() - done);
            reader->next (block, n);
            measurer.add (block.getArrayOfReadPointers(), n);
            if (progress)
                progress ("Measuring the input", (double) done / (double) input.getLength());
        }
        return measurer.finish();
    }

    /** Masters one programme: a single file, or an album's tracks with one analysis, the same
        settings and a calibration each that keeps their loudness differences. Returns one report
        per track; the masters are in place. */
    std::vector<MasterReport> masterProgramme (const std::vector<const InputAudio*>& inputs, const std::vector<juce::File>& outputs,
                                               const MasterOptions& options, const juce::MemoryBlock& startState, bool album,
                                               const OfflineMaster::ProgressCallback& progress, juce::MemoryBlock& finalState)
    {
        // The settings: a saved state, then the command line's values, as gestures.
        juce::MemoryBlock state;
        {
            OfflineMaster settings (inputs.front()->getSampleRate(), inputs.front()->getNumChannels());
            if (startState.getSize() > 0 && ! settings.restoreState (startState))
                throw JobError { "'" + options.stateIn.getFullPathName() + "' is not a Quorvel plug-in state" };
            settings.applySettings (options.settings);
            state = settings.saveState();
        }

        std::vector<MasterReport> reports (inputs.size());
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

        // The analysis listens to the loudest 20 s of the programme (or where it is told to).
        std::optional<OfflineMaster::AnalysisOutcome> analysis;
        juce::String analysisNote, analysedInput;
        double analysedFrom = 0.0, sectionInputLufs = -100.0;
        if (options.analyse)
        {
            int chosen = -1;
            juce::int64 chosenStart = 0;
            double loudest = -1000.0, longest = 0.0;
            for (size_t i = 0; i < inputs.size(); ++i)
            {
                const auto& in = *inputs[i];
                const int needed = OfflineMaster (in.getSampleRate(), in.getNumChannels()).captureLength();
                longest = std::max (longest, in.getDurationSeconds());
                if (in.getLength() < needed)
                    continue;
                auto start = loudestWindowStart (reports[i].input, in.getLength(), needed);
                if (options.analyseAt.has_value())
                    start = juce::jlimit<juce::int64> (0, in.getLength() - needed, std::llround (*options.analyseAt * in.getSampleRate()));
                const double loudness = windowLoudness (reports[i].input, start, needed);
                if (chosen < 0 || loudness > loudest)
                {
                    chosen = (int) i;
                    chosenStart = start;
                    loudest = loudness;
                }
            }

            if (chosen < 0)
                analysisNote = "not enough music: the analysis needs 20 seconds and the "
                               + juce::String (inputs.size() > 1 ? "longest track" : "file") + " has " + juce::String (longest, 1);
            else
            {
                const auto& in = *inputs[(size_t) chosen];
                OfflineMaster analyser (in.getSampleRate(), in.getNumChannels());
                analyser.restoreState (state);
                auto reader = in.read (chosenStart);
                analysis = analyser.analyse ([&] (juce::AudioBuffer<float>& block, int n) { reader->next (block, n); }, progress);
                state = analyser.saveState();
                analysedFrom = (double) chosenStart / in.getSampleRate();
                sectionInputLufs = loudest;
                analysedInput = in.getName();
            }
        }

        std::vector<LoudnessPasses::Track> tracks;
        for (size_t i = 0; i < inputs.size(); ++i)
            tracks.push_back ({ inputs[i], outputs[i], reports[i].input.gating });
        LoudnessPasses::Settings passSettings;
        passSettings.mode = options.loudness;
        passSettings.asFloat = options.floatOutput;
        passSettings.threads = album ? options.jobs : 1;
        passSettings.pictureFigures = options.plotPng != juce::File();

        SettingsSnapshot settled;
        {
            OfflineMaster probe (inputs.front()->getSampleRate(), inputs.front()->getNumChannels());
            probe.restoreState (state);
            settled = probe.processor().snapshotSettings();
        }

        // The plug-in calibrates on the analysed section; the whole programme is usually quieter
        // than its loudest 20 s by about what the input says, so the search starts there.
        std::optional<float> firstCalibration;
        if (analysis.has_value() && analysis->state == AnalysisState::ready)
        {
            std::vector<std::shared_ptr<const GatedLoudness>> inputGating;
            for (const auto& r : reports)
                inputGating.push_back (r.input.gating);
            const double whole = GatedLoudness::programmeLoudness (inputGating);
            if (whole > -99.9 && sectionInputLufs > -99.9)
                firstCalibration = settled.calibration + (float) juce::jlimit (-12.0, 12.0, whole - sectionInputLufs);
        }

        auto outcome = LoudnessPasses (tracks, passSettings).run (state, firstCalibration, progress);
        if (progress)
            progress ("Writing", 1.0);
        for (auto& t : outcome.tracks)
            t.file->commit();
        finalState = outcome.state;

        std::vector<std::shared_ptr<const GatedLoudness>> gating;
        std::vector<double> inputLufs, outputLufs;
        for (size_t i = 0; i < reports.size(); ++i)
        {
            gating.push_back (outcome.tracks[i].output.gating);
            inputLufs.push_back (reports[i].input.integratedLufs);
            outputLufs.push_back (outcome.tracks[i].output.integratedLufs);
        }
        const double albumLufs = GatedLoudness::programmeLoudness (gating);
        const auto differences = AlbumDifferences::measure (inputLufs, outputLufs);

        const auto& chosen = outcome.chosen();
        for (size_t i = 0; i < reports.size(); ++i)
        {
            auto& r = reports[i];
            r.analysis = analysis;
            r.analysisNote = analysisNote;
            r.analysedFromSeconds = analysedFrom;
            r.analysedInput = album ? analysedInput : juce::String();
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
        return reports;
    }

    juce::MemoryBlock loadStartState (const MasterOptions& options)
    {
        juce::MemoryBlock startState;
        if (options.stateIn == juce::File())
            return startState;
        if (! options.stateIn.loadFileAsData (startState))
            throw JobError { "cannot read state '" + options.stateIn.getFullPathName() + "'" };
        // Read now, by the plug-in's own reader, before any work: what it refuses is refused here.
        if (! SavedStateFormat::read (startState.getData(), (int) startState.getSize()).has_value())
            throw JobError { "'" + options.stateIn.getFullPathName() + "' is not a Quorvel plug-in state" };
        return startState;
    }

    void checkSideFiles (const MasterOptions& options)
    {
        if (options.stateOut != juce::File()) checkWritable (options.stateOut, true, "state");
        if (options.reportJson != juce::File()) checkWritable (options.reportJson, true, "report");
        if (options.plotPng != juce::File()) checkWritable (options.plotPng, true, "plot");
        if (options.outDir != juce::File() && ! options.outDir.isDirectory())
            throw JobError { "cannot write into '" + options.outDir.getFullPathName() + "': no such folder" };
    }

    // Runs `work` away from the message thread (which keeps dispatching) and passes on its error.
    void runJob (const std::function<void()>& work)
    {
        std::exception_ptr failure;
        BatchRunner (1).run (1, [&] (int)
        {
            try
            {
                work();
            }
            catch (...)
            {
                failure = std::current_exception();
            }
        });
        if (failure != nullptr)
            std::rethrow_exception (failure);
    }

    // One file (or the demo), or an album: one programme, its summary on stdout.
    int runProgramme (const MasterOptions& options, std::ostream& out, std::ostream& err)
    {
        const bool album = options.inputs.size() > 1;
        juce::Array<juce::File> inputFiles (options.inputs);
        if (inputFiles.isEmpty())
            inputFiles.add (juce::File());

        std::vector<juce::File> outputs;
        for (const auto& f : inputFiles)
        {
            outputs.push_back (outputFor (options, f));
            checkOutput (options, f, outputs.back());
            for (size_t i = 0; i + 1 < outputs.size(); ++i)
                if (outputs[i] == outputs.back())
                    throw JobError { "two masters would be written to '" + outputs.back().getFullPathName() + "'" };
        }
        checkSideFiles (options);
        const auto startState = loadStartState (options);

        std::vector<std::unique_ptr<InputAudio>> inputs;
        std::vector<const InputAudio*> inputPointers;
        for (const auto& f : inputFiles)
        {
            inputs.push_back (openInput (f));
            inputPointers.push_back (inputs.back().get());
        }

        ProgressPrinter progress (err, ! options.quiet);
        const OfflineMaster::ProgressCallback progressCallback = [&progress] (const juce::String& stage, double fraction) { progress (stage, fraction); };

        std::vector<MasterReport> reports;
        juce::MemoryBlock finalState;
        runJob ([&]
        {
            try
            {
                reports = masterProgramme (inputPointers, outputs, options, startState, album, progressCallback, finalState);
            }
            catch (const InputError& e)
            {
                throw JobError { e.what() };
            }
            catch (const OutputError& e)
            {
                throw JobError { e.what() };
            }
        });

        if (options.stateOut != juce::File())
            writeBinary (options.stateOut, finalState, "state");
        if (options.reportJson != juce::File())
            writeText (options.reportJson, album ? formatAlbumJson (reports) : formatJson (reports.front()), "report");
        if (options.plotPng != juce::File())
            writePng (options.plotPng, drawMasterPlot (reports.front()));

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
        checkSideFiles (options);
        const auto startState = loadStartState (options);
        ProgressPrinter progress (err, ! options.quiet);

        std::vector<BatchEntry> entries ((size_t) options.inputs.size());
        std::vector<juce::File> outputs;
        for (int i = 0; i < options.inputs.size(); ++i)
        {
            entries[(size_t) i].inputName = options.inputs[i].getFileName();
            outputs.push_back (outputFor (options, options.inputs[i]));
        }

        std::atomic<int> finished { 0 };
        BatchRunner (options.jobs).run (options.inputs.size(), [&] (int i)
        {
            auto& entry = entries[(size_t) i];
            try
            {
                for (int j = 0; j < i; ++j)
                    if (outputs[(size_t) j] == outputs[(size_t) i])
                        throw JobError { "its master would overwrite the master of " + options.inputs[j].getFileName() };
                checkOutput (options, options.inputs[i], outputs[(size_t) i]);
                const auto input = openInput (options.inputs[i]);
                juce::MemoryBlock unused;
                entry.report = masterProgramme ({ input.get() }, { outputs[(size_t) i] }, options, startState, false, {}, unused).front();
            }
            catch (const JobError& e) { entry.error = e.message; }
            catch (const std::exception& e) { entry.error = e.what(); }
            progress.line ("[" + juce::String (++finished) + "/" + juce::String (options.inputs.size()) + "] "
                           + entry.inputName + (entry.report ? " mastered" : " failed: " + entry.error));
        });

        if (options.reportJson != juce::File())
            writeText (options.reportJson, formatBatchJson (entries), "report");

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
