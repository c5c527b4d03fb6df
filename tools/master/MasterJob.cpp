#include "MasterJob.h"

#include "AudioMeasurements.h"
#include "DemoMix.h"
#include "MasterPlot.h"
#include "MasterReport.h"
#include "OfflineMaster.h"

#include "shell/ParameterIds.h"

#include <juce_audio_formats/juce_audio_formats.h>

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
        terminal, plain lines (one per stage and tenth) otherwise. */
    class ProgressPrinter
    {
    public:
        ProgressPrinter (std::ostream& stream, bool enabled)
            : err (stream), on (enabled), terminal (QUORVEL_ISATTY (2) != 0), started (juce::Time::getMillisecondCounter()) {}

        ~ProgressPrinter() { finish(); }

        void operator() (const juce::String& stage, double fraction)
        {
            if (! on || juce::Time::getMillisecondCounter() - started < 1000)
                return;

            const int percent = juce::jlimit (0, 100, (int) (fraction * 100.0));
            if (terminal)
            {
                if (stage != lastStage || percent != lastPercent)
                    err << "\r" << (stage + " " + juce::String (percent) + "%").paddedRight (' ', 40) << std::flush;
                shown = true;
            }
            else if (stage != lastStage || percent / 10 != lastPercent / 10)
                err << stage << " " << percent << "%" << std::endl;

            lastStage = stage;
            lastPercent = percent;
        }

        void finish()
        {
            if (shown)
                err << "\r" << juce::String().paddedRight (' ', 40) << "\r" << std::flush;
            shown = false;
        }

    private:
        std::ostream& err;
        bool on, terminal;
        juce::uint32 started;
        juce::String lastStage;
        int lastPercent = -1;
        bool shown = false;
    };

    struct LoadedAudio
    {
        juce::AudioBuffer<float> audio;
        double sampleRate = 48000.0;
        juce::String name;
    };

    LoadedAudio loadInput (const MasterOptions& options)
    {
        LoadedAudio loaded;
        if (options.input == juce::File())
        {
            loaded.audio = makeDemoMix (48000.0, 60.0);
            loaded.sampleRate = 48000.0;
            loaded.name = "built-in demo mix";
            return loaded;
        }

        const auto& file = options.input;
        if (! file.existsAsFile())
            throw JobError { "cannot read '" + file.getFullPathName() + "': no such file" };

        juce::AudioFormatManager formats;
        formats.registerFormat (new juce::WavAudioFormat(), true);
        formats.registerFormat (new juce::AiffAudioFormat(), false);
       #if JUCE_USE_FLAC
        formats.registerFormat (new juce::FlacAudioFormat(), false);
       #endif

        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        if (reader == nullptr)
            throw JobError { "cannot read '" + file.getFullPathName() + "': not a WAV, AIFF or FLAC file, or unreadable" };
        if (reader->numChannels < 1 || reader->numChannels > 2)
            throw JobError { "'" + file.getFileName() + "' has " + juce::String (reader->numChannels)
                             + " channels; only mono and stereo can be mastered" };
        if (reader->lengthInSamples <= 0)
            throw JobError { "'" + file.getFileName() + "' holds no audio" };
        if (reader->sampleRate < 8000.0 || reader->sampleRate > 384000.0)
            throw JobError { "'" + file.getFileName() + "' has a sample rate of " + juce::String (reader->sampleRate)
                             + " Hz; Quorvel works from 8000 to 384000 Hz" };
        if (reader->lengthInSamples > std::numeric_limits<int>::max() / 2)
            throw JobError { "'" + file.getFileName() + "' is too long" };

        loaded.sampleRate = reader->sampleRate;
        loaded.name = file.getFileName();
        loaded.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        if (! reader->read (&loaded.audio, 0, (int) reader->lengthInSamples, 0, true, true))
            throw JobError { "cannot read '" + file.getFullPathName() + "': the file is damaged" };
        return loaded;
    }

    std::unique_ptr<juce::AudioFormat> outputFormatFor (const juce::File& file)
    {
        const auto ext = file.getFileExtension().toLowerCase();
        if (ext == ".wav" || ext == ".wave")
            return std::make_unique<juce::WavAudioFormat>();
        if (ext == ".aif" || ext == ".aiff")
            return std::make_unique<juce::AiffAudioFormat>();
       #if JUCE_USE_FLAC
        if (ext == ".flac")
            return std::make_unique<juce::FlacAudioFormat>();
       #endif
        return {};
    }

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

    void writeAudio (const juce::File& target, const juce::AudioBuffer<float>& audio, double sampleRate, bool asFloat)
    {
        auto format = outputFormatFor (target);
        writeAtomically (target, "output", [&] (std::unique_ptr<juce::FileOutputStream> stream)
        {
            const int bits = asFloat ? 32 : 24;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format->createWriterFor (stream.get(), sampleRate, (unsigned) audio.getNumChannels(), bits, {}, 0));
            if (writer == nullptr)
                return false;
            stream.release(); // the writer owns the stream now
            return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        });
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

    int run (const MasterOptions& options, std::ostream& out, std::ostream& err)
    {
        // Refuse everything that can be refused before any work is done.
        if (outputFormatFor (options.output) == nullptr)
            throw JobError { "cannot write '" + options.output.getFileName() + "': the output must end in .wav, .aif, .aiff or .flac" };
        if (options.floatOutput && options.output.getFileExtension().toLowerCase() != ".wav"
            && options.output.getFileExtension().toLowerCase() != ".wave")
            throw JobError { "--float needs a .wav output" };
        if (options.input != juce::File() && options.output == options.input)
            throw JobError { "the output would overwrite the input" };

        checkWritable (options.output, options.force, "output");
        if (options.stateOut != juce::File()) checkWritable (options.stateOut, true, "state");
        if (options.reportJson != juce::File()) checkWritable (options.reportJson, true, "report");
        if (options.plotPng != juce::File()) checkWritable (options.plotPng, true, "plot");

        juce::MemoryBlock startState;
        if (options.stateIn != juce::File() && ! options.stateIn.loadFileAsData (startState))
            throw JobError { "cannot read state '" + options.stateIn.getFullPathName() + "'" };

        const auto loaded = loadInput (options);
        const auto& audio = loaded.audio;

        ProgressPrinter progress (err, ! options.quiet);
        auto progressCallback = [&progress] (const juce::String& stage, double fraction) { progress (stage, fraction); };

        OfflineMaster master (loaded.sampleRate, audio.getNumChannels());
        if (startState.getSize() > 0 && ! master.restoreState (startState))
            throw JobError { "'" + options.stateIn.getFullPathName() + "' is not a Quorvel plug-in state" };
        master.applySettings (options.settings);

        MasterReport report;
        report.inputName = loaded.name;
        report.outputFile = options.output;
        report.sampleRate = loaded.sampleRate;
        report.numChannels = audio.getNumChannels();
        report.durationSeconds = audio.getNumSamples() / loaded.sampleRate;
        report.analysisRequested = options.analyse;

        progress ("Measuring the input", 0.0);
        report.input = measureAudio (audio, loaded.sampleRate);

        if (options.analyse)
        {
            const int needed = master.captureLength();
            if (audio.getNumSamples() < needed)
            {
                report.analysisNote = "not enough music: the analysis needs 20 seconds and the file has "
                                      + juce::String (report.durationSeconds, 1);
            }
            else
            {
                int start = loudestWindowStart (report.input, audio.getNumSamples(), needed);
                if (options.analyseAt.has_value())
                    start = juce::jlimit (0, audio.getNumSamples() - needed, (int) std::lround (*options.analyseAt * loaded.sampleRate));
                report.analysedFromSeconds = start / loaded.sampleRate;
                report.analysis = master.analyse (audio, start, progressCallback);
            }
        }

        if (options.stateOut != juce::File())
            writeBinary (options.stateOut, master.saveState(), "state");

        const auto mastered = master.render (audio, report.render, progressCallback);

        const auto snapshot = master.processor().snapshotSettings();
        report.target = snapshot.target;
        report.ceiling = snapshot.ceiling;
        report.calibration = snapshot.calibration;

        progress ("Writing", 1.0);
        writeAudio (options.output, mastered, loaded.sampleRate, options.floatOutput);

        report.output = measureAudio (mastered, loaded.sampleRate);
        if (options.reportJson != juce::File())
            writeText (options.reportJson, formatJson (report), "report");
        if (options.plotPng != juce::File())
            writePng (options.plotPng, drawMasterPlot (report));

        progress.finish();
        out << formatSummary (report) << "\n";
        if (options.plotPng != juce::File())
            out << "Picture:            " << options.plotPng.getFullPathName() << "\n";
        if (options.reportJson != juce::File())
            out << "Report:             " << options.reportJson.getFullPathName() << "\n";
        if (options.stateOut != juce::File())
            out << "Plug-in state:      " << options.stateOut.getFullPathName() << "\n";
        out << std::flush;
        return 0;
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
    return 1;
}
} // namespace quorvel::tools
