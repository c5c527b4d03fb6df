#pragma once

// Running quorvel-master as a user does (a child process, real files) and measuring what it
// wrote, independently of the program: libebur128 for loudness (gated block by block, and in its
// histogram mode, the plug-in's reading) and its true peak, the 16x windowed-sinc reading,
// evaluated at every point, for the finer true peak.

#include "offline/ReferenceTruePeak.h"
#include "support/ChildProcessRunner.h"
#include "support/FreshFolder.h"

#include <ebur128.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::test
{
struct RunResult
{
    int exitCode = -1; // -1 when it did not end by itself
    juce::String output;
};

/** Runs quorvel-master with `args` (and --quiet). A crash (a signal) or a hang (still running
    after the deadline, which only catches hangs) is a failure of the test that names it. */
inline RunResult runMasterProgram (const juce::StringArray& args)
{
    std::vector<std::string> command { QUORVEL_MASTER_PROGRAM };
    for (const auto& a : args)
        command.push_back (a.toStdString());
    command.push_back ("--quiet");

    const auto run = runChildProcess (command, std::chrono::minutes (5));
    RunResult result;
    result.output = juce::String::fromUTF8 (run.output.data(), (int) run.output.size());
    if (run.exited)
        result.exitCode = run.exitCode;
    else
        ADD_FAILURE() << "quorvel-master " << run.describe() << "\nargs: " << args.joinIntoString (" ") << "\n" << run.output;
    return result;
}

/** Writes audio as the file's extension says (.wav, .ogg), 24-bit where the format has bits. */
inline juce::File writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits = 24)
{
    std::unique_ptr<juce::AudioFormat> format;
    if (file.hasFileExtension (".ogg"))
        format = std::make_unique<juce::OggVorbisAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (new juce::FileOutputStream (file), rate, (unsigned) audio.getNumChannels(),
                                 file.hasFileExtension (".ogg") ? 16 : bits, {}, file.hasFileExtension (".ogg") ? 8 : 0));
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    return file;
}

inline juce::AudioBuffer<float> readAudioFile (const juce::File& file, double* rate = nullptr)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    juce::AudioBuffer<float> audio;
    if (reader == nullptr)
        return audio;
    audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, (int) reader->lengthInSamples, 0, true, true);
    if (rate != nullptr)
        *rate = reader->sampleRate;
    return audio;
}

/** A written file's loudness and true peak, as any standard meter reads them. */
class WrittenFileMeter
{
public:
    explicit WrittenFileMeter (const juce::File& file)
    {
        double rate = 0.0;
        const auto audio = readAudioFile (file, &rate);
        samples = audio.getNumSamples();
        channels = audio.getNumChannels();
        if (samples == 0)
            return;

        meter.reset (ebur128_init ((unsigned) channels, (unsigned long) std::lround (rate), EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK));
        histogramMeter.reset (ebur128_init ((unsigned) channels, (unsigned long) std::lround (rate), EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM));
        std::vector<float> interleaved ((size_t) (samples * channels));
        for (int i = 0; i < samples; ++i)
            for (int ch = 0; ch < channels; ++ch)
                interleaved[(size_t) (i * channels + ch)] = audio.getSample (ch, i);
        ebur128_add_frames_float (meter.get(), interleaved.data(), (size_t) samples);
        ebur128_add_frames_float (histogramMeter.get(), interleaved.data(), (size_t) samples);

        double value = 0.0;
        if (ebur128_loudness_global (meter.get(), &value) == EBUR128_SUCCESS && std::isfinite (value))
            integratedLufs = value;
        if (ebur128_loudness_global (histogramMeter.get(), &value) == EBUR128_SUCCESS && std::isfinite (value))
            histogramIntegratedLufs = value;
        double peak = 0.0;
        for (int ch = 0; ch < channels; ++ch)
            if (ebur128_true_peak (meter.get(), (unsigned) ch, &value) == EBUR128_SUCCESS)
                peak = std::max (peak, value);
        truePeakDb = 20.0 * std::log10 (std::max (1.0e-9, peak));

        quorvel::offline::ReferenceTruePeakMeter reference (channels, true);
        reference.add (audio.getArrayOfReadPointers(), samples);
        referenceTruePeakDb = reference.peakDb();
    }

    /** The integrated loudness of several files as one programme (with `histogram`: in the
        library's histogram mode). */
    static double programmeLoudness (const std::vector<const WrittenFileMeter*>& files, bool histogram = false)
    {
        std::vector<ebur128_state*> states;
        for (const auto* f : files)
            states.push_back (histogram ? f->histogramMeter.get() : f->meter.get());
        double value = -HUGE_VAL;
        ebur128_loudness_global_multiple (states.data(), states.size(), &value);
        return value;
    }

    int samples = 0, channels = 0;
    double integratedLufs = -HUGE_VAL, histogramIntegratedLufs = -HUGE_VAL, truePeakDb = -200.0, referenceTruePeakDb = -200.0;

private:
    struct Deleter
    {
        void operator() (ebur128_state* s) const noexcept { ebur128_destroy (&s); }
    };
    std::unique_ptr<ebur128_state, Deleter> meter, histogramMeter;
};

/** A reading as the tool reports it: -100 for none. */
inline double reported (double value)
{
    return std::isfinite (value) ? std::max (-100.0, value) : -100.0;
}

/** A fresh, empty folder of a test's own, removed afterwards. */
class ToolTestFolder : public ::testing::Test
{
protected:
    juce::File folder;

    void SetUp() override
    {
        folder = makeFreshFolder ("quorvel-master-test");
        ASSERT_TRUE (folder.isDirectory());
        ASSERT_TRUE (folder.getFileName().startsWith ("quorvel-master-test"));
    }

    void TearDown() override
    {
        if (folder.getFileName().startsWith ("quorvel-master-test"))
            folder.deleteRecursively();
    }
};
} // namespace quorvel::test
