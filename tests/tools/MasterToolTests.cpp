// quorvel-master as a user runs it: the real program in a child process, real files on disk.

#include "ToolTestSupport.h"
#include "offline/DemoMix.h"
#include "shell/SavedSettings.h"
#include "shell/SavedStateFormat.h"
#include "support/AnalysisFixtures.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace
{
using quorvel::test::readAudioFile;
using quorvel::test::runMasterProgram;
using quorvel::test::RunResult;
using quorvel::test::writeAudioFile;

class MasterTool : public quorvel::test::ToolTestFolder
{
protected:
    static RunResult run (const juce::StringArray& args) { return runMasterProgram (args); }

    juce::File writeWav (const juce::String& name, const juce::AudioBuffer<float>& audio, double rate = 48000.0, int bits = 24)
    {
        return writeAudioFile (folder.getChildFile (name), audio, rate, bits);
    }

    static juce::AudioBuffer<float> readAudio (const juce::File& file, double* rate = nullptr) { return readAudioFile (file, rate); }

    // Everything in the folder except the given files: a failed job must leave nothing behind.
    juce::StringArray strayFiles (const juce::StringArray& expected)
    {
        juce::StringArray stray;
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
            if (! expected.contains (f.getFileName()))
                stray.add (f.getFileName());
        return stray;
    }
};
} // namespace

TEST_F (MasterTool, BypassedRenderKeepsLengthAndAlignment)
{
    juce::AudioBuffer<float> input (2, 48000 * 3 + 123);
    input.clear();
    const int clickAt = 60000;
    input.setSample (0, clickAt, 0.5f);
    input.setSample (1, clickAt, -0.25f);
    const auto in = writeWav ("click.wav", input, 48000.0, 32);
    const auto out = folder.getChildFile ("click-out.wav");

    const auto result = run ({ in.getFullPathName(), "-o", out.getFullPathName(), "--no-analysis", "--set", "bypass=on", "--float" });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto mastered = readAudio (out);
    ASSERT_EQ (mastered.getNumSamples(), input.getNumSamples());
    ASSERT_EQ (mastered.getNumChannels(), 2);
    EXPECT_EQ (mastered.getSample (0, clickAt), 0.5f);
    EXPECT_EQ (mastered.getSample (1, clickAt), -0.25f);
    EXPECT_EQ (mastered.getMagnitude (0, 0, clickAt), 0.0f);
    EXPECT_EQ (mastered.getMagnitude (0, clickAt + 1, input.getNumSamples() - clickAt - 1), 0.0f);
}

TEST_F (MasterTool, AnalysisBringsASteadyMixToTheTarget)
{
    // 30 s of a steady, moderately bright section whose peaks stay under the ceiling at -12 LUFS.
    const auto section = quorvel::test::bandSplitSection (0.3, 0.5, 0.2, 44100.0, 2, 30.0, -26.0f);
    const auto in = writeWav ("steady.wav", section, 44100.0);
    const auto out = folder.getChildFile ("steady-master.wav");
    const auto json = folder.getChildFile ("report.json");
    const auto png = folder.getChildFile ("plot.png");
    const auto state = folder.getChildFile ("state.bin");

    const auto result = run ({ in.getFullPathName(), "--target", "-12", "--report", json.getFullPathName(), "--plot", png.getFullPathName(),
                               "--save-state", state.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("proposal applied")) << result.output;
    EXPECT_TRUE (out.existsAsFile());

    const auto report = juce::JSON::parse (json);
    ASSERT_TRUE (report.isObject()) << json.loadFileAsString();
    EXPECT_TRUE ((bool) report["analysis"]["applied"]);
    EXPECT_NEAR ((double) report["outputLoudness"]["integratedLufs"], -12.0, 0.5);
    EXPECT_NEAR ((double) report["inputLoudness"]["integratedLufs"], -26.0 + 3.0, 1.5);
    EXPECT_LE ((double) report["outputLoudness"]["maxTruePeakDbtp"], -1.0 + 0.1);
    EXPECT_EQ ((double) report["targetLufs"], -12.0);
    EXPECT_TRUE (report["analysis"]["changes"].getDynamicObject()->hasProperty ("dynamics"));

    // The summary on stdout says the same.
    const auto outputLine = result.output.fromFirstOccurrenceOf ("Output loudness:", false, false).upToFirstOccurrenceOf ("\n", false, false);
    EXPECT_TRUE (outputLine.contains (juce::String ((double) report["outputLoudness"]["integratedLufs"], 1) + " LUFS")) << outputLine;

    const auto image = juce::ImageFileFormat::loadFrom (png);
    EXPECT_EQ (image.getWidth(), 1200);
    EXPECT_EQ (image.getHeight(), 800);

    // The saved state is the plug-in's own: it carries the analysis.
    juce::MemoryBlock block;
    ASSERT_TRUE (state.loadFileAsData (block));
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("analysed"), "1");
}

TEST_F (MasterTool, BadInputIsRefusedWithAClearMessageAndNothingWritten)
{
    const auto music = quorvel::test::bandSplitSection (0.36, 0.47, 0.17, 48000.0, 2, 2.0);
    const auto good = writeWav ("good.wav", music);
    juce::AudioBuffer<float> threeChannels (3, 4800);
    threeChannels.clear();
    const auto surround = writeWav ("three.wav", threeChannels);
    const auto empty = writeWav ("empty.wav", juce::AudioBuffer<float> (2, 0));
    const auto text = folder.getChildFile ("notes.wav");
    text.replaceWithText ("this is not audio");
    const auto existing = folder.getChildFile ("existing.wav");
    existing.replaceWithText ("keep me");
    // A master of good.wav from an earlier run, a link to the mix, and two mixes of one name in
    // two folders: files a job must not write over while it reads them.
    const auto earlierMaster = writeWav ("good-master.wav", music);
    const auto earlierBytes = earlierMaster.loadFileAsString();
    const auto link = folder.getChildFile ("link.wav");
    ASSERT_TRUE (good.createSymbolicLink (link, true));
    for (const auto* sub : { "a", "b" })
        writeAudioFile (folder.getChildFile (sub).getChildFile ("take.wav"), music, 48000.0, 24);
    ASSERT_TRUE (folder.getChildFile ("out").createDirectory());
    juce::AudioBuffer<float> silence (2, 48000 * 12);
    silence.clear();
    const auto silent = writeWav ("silent.wav", silence);
    const juce::StringArray inputs { "good.wav", "three.wav", "empty.wav", "notes.wav", "existing.wav", "good-master.wav", "link.wav", "silent.wav" };

    struct Case
    {
        const char* name;
        juce::StringArray args;
        int exitCode;
        juce::String message;
    };

    const auto path = [&] (const char* name) { return folder.getChildFile (name).getFullPathName(); };
    const Case cases[] = {
        { "missing file", { path ("nothing-here.wav") }, 1, "no such file" },
        { "not audio", { text.getFullPathName() }, 1, "not a WAV, AIFF, FLAC, Ogg Vorbis or MP3 file" },
        { "three channels", { surround.getFullPathName() }, 1, "only mono and stereo" },
        { "zero length", { empty.getFullPathName() }, 1, "holds no audio" },
        { "unknown option", { good.getFullPathName(), "--loudest" }, 2, "unknown option '--loudest'" },
        { "unknown parameter", { good.getFullPathName(), "--set", "warmth=3" }, 2, "unknown parameter 'warmth'" },
        { "value out of range", { good.getFullPathName(), "--target", "-3" }, 2, "target must be between -20 and -6 LUFS" },
        { "ceiling out of range", { good.getFullPathName(), "--set", "ceiling=1" }, 2, "ceiling must be between -6 and 0 dBTP" },
        { "unwritable output", { good.getFullPathName(), "-o", path ("no-folder/out.wav") }, 1, "does not exist or is not writable" },
        { "existing output", { good.getFullPathName(), "-o", existing.getFullPathName() }, 1, "use --force" },
        { "unsupported output", { good.getFullPathName(), "-o", path ("out.mp3") }, 1, "must end in .wav, .aif, .aiff or .flac" },
        { "bad state", { good.getFullPathName(), "--state", good.getFullPathName(), "-o", path ("x.wav") }, 1, "is not a Quorvel plug-in state" },
        { "bits not offered", { good.getFullPathName(), "--bits", "20" }, 2, "--bits must be 16, 24 or 32 (float), got '20'" },
        { "rate not offered", { good.getFullPathName(), "--rate", "22050" }, 2, "--rate must be 44100, 48000, 88200 or 96000" },
        { "dither on float", { good.getFullPathName(), "--bits", "32", "--dither" }, 2, "dither needs a 16- or 24-bit output" },
        { "dither contradicted", { good.getFullPathName(), "--dither", "--no-dither" }, 2, "--no-dither contradicts" },
        { "float into FLAC", { good.getFullPathName(), "--float", "-o", path ("x.flac") }, 1, "32-bit float needs a .wav output" },
        // Files that cannot go together: refused before any work, naming both.
        { "a batch's master over another input",
          { good.getFullPathName(), earlierMaster.getFullPathName(), "--force" },
          2,
          "the master of '" + good.getFullPathName() + "' would be written to '" + earlierMaster.getFullPathName() + "', which is an input too" },
        { "an album's master over another track",
          { "--album", good.getFullPathName(), earlierMaster.getFullPathName(), "--force" },
          2,
          "would be written to '" + earlierMaster.getFullPathName() + "', which is an input too" },
        { "two mixes into one master",
          { path ("a/take.wav"), path ("b/take.wav"), "--out-dir", path ("out") },
          2,
          "would both be written to '" + path ("out/take-master.wav") + "'" },
        { "the output through a link to the input",
          { good.getFullPathName(), "-o", link.getFullPathName(), "--force" },
          2,
          "would be written to '" + link.getFullPathName() + "', which is that input itself" },
        // References that cannot serve: refused before any work, the mix untouched.
        { "a reference too short", { good.getFullPathName(), "--reference", good.getFullPathName(), "-o", path ("x.wav") }, 1,
          "the reference 'good.wav' is 2.0 s long; a reference needs at least 10 s" },
        { "a silent reference", { good.getFullPathName(), "--reference", silent.getFullPathName(), "-o", path ("x.wav") }, 1, "the reference 'silent.wav' is silent" },
        { "a reference of three channels", { good.getFullPathName(), "--reference", surround.getFullPathName(), "-o", path ("x.wav") }, 1,
          "the reference: 'three.wav' has 3 channels" },
        { "a reference that is not audio", { good.getFullPathName(), "--reference", text.getFullPathName(), "-o", path ("x.wav") }, 1, "the reference: cannot read" },
        { "a reference without the analysis", { good.getFullPathName(), "--reference", good.getFullPathName(), "--no-analysis" }, 2,
          "--reference moves what the analysis proposes: not with --no-analysis" },
        { "the master over the reference",
          { good.getFullPathName(), "-o", silent.getFullPathName(), "--reference", silent.getFullPathName(), "--force" },
          2,
          "would be written to '" + silent.getFullPathName() + "', which is the reference" },
        { "the report over the input",
          { good.getFullPathName(), "-o", path ("x.wav"), "--report", good.getFullPathName() },
          2,
          "the report would be written to '" + good.getFullPathName() + "', which is an input too" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = run (c.args);
        EXPECT_EQ (result.exitCode, c.exitCode) << result.output;
        EXPECT_TRUE (result.output.contains (c.message)) << result.output;
        EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << "one line: " << result.output;
        EXPECT_EQ (strayFiles (inputs).joinIntoString (", "), "");
    }
    EXPECT_EQ (existing.loadFileAsString(), "keep me");
    EXPECT_EQ (earlierMaster.loadFileAsString(), earlierBytes);
    EXPECT_EQ (folder.getChildFile ("out").getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST_F (MasterTool, ShortFileIsStillMasteredAndTheSummarySaysWhy)
{
    const auto music = quorvel::test::bandSplitSection (0.36, 0.47, 0.17, 48000.0, 2, 5.0);
    const auto in = writeWav ("short.wav", music);
    const auto result = run ({ in.getFullPathName() });
    EXPECT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("not enough music")) << result.output;
    EXPECT_EQ (readAudio (folder.getChildFile ("short-master.wav")).getNumSamples(), music.getNumSamples());
}

TEST_F (MasterTool, SavedStatesAreReadByThePlugInsOwnReader)
{
    // Every state of the fuzzing corpus, the one that hangs the framework's XML reader among them:
    // what the plug-in refuses, the tool refuses at once with one line; what it reads, the tool uses.
    const auto in = writeWav ("one-second.wav", quorvel::test::bandSplitSection (0.36, 0.47, 0.17, 48000.0, 2, 1.0));
    int refused = 0, read = 0;
    for (const auto& state : juce::File (QUORVEL_STATE_CORPUS).findChildFiles (juce::File::findFiles, false))
    {
        SCOPED_TRACE (state.getFileName());
        juce::MemoryBlock data;
        ASSERT_TRUE (state.loadFileAsData (data));
        const bool plugInReadsIt = quorvel::SavedStateFormat::read (data.getData(), (int) data.getSize()).has_value();
        const auto out = folder.getChildFile (state.getFileName() + "-master.wav");

        const auto result = run ({ in.getFullPathName(), "--state", state.getFullPathName(), "-o", out.getFullPathName(), "--no-analysis" });
        if (plugInReadsIt)
        {
            ++read;
            EXPECT_EQ (result.exitCode, 0) << result.output;
            EXPECT_TRUE (out.existsAsFile());
        }
        else
        {
            ++refused;
            EXPECT_EQ (result.exitCode, 1) << result.output;
            EXPECT_TRUE (result.output.contains ("is not a Quorvel plug-in state")) << result.output;
            EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << "one line: " << result.output;
            EXPECT_FALSE (out.existsAsFile());
        }
    }
    EXPECT_GE (refused, 3);
    EXPECT_GE (read, 1);
}

TEST_F (MasterTool, SavedStateKeepsTheUsersCeilingOverRoundTrips)
{
    // The demo mix pushed loud under a high ceiling: the limiters alone let the 16x reading over
    // the ceiling, so the tool masters with a working ceiling under it.
    const auto pass = [&] (const juce::String& name, const juce::File* stateIn)
    {
        juce::StringArray args { "-o",
                                 folder.getChildFile (name + ".wav").getFullPathName(),
                                 "--float",
                                 "--save-state",
                                 folder.getChildFile (name + ".state").getFullPathName(),
                                 "--report",
                                 folder.getChildFile (name + ".json").getFullPathName() };
        if (stateIn != nullptr)
            args.addArray ({ "--state", stateIn->getFullPathName() });
        else
            args.addArray ({ "--target", "-9", "--ceiling", "-0.3" });
        return run (args);
    };
    const auto stateOf = [&] (const juce::String& name)
    {
        juce::MemoryBlock block;
        folder.getChildFile (name + ".state").loadFileAsData (block);
        return quorvel::SavedStateFormat::read (block.getData(), (int) block.getSize()).value_or (juce::ValueTree());
    };
    const auto ceilingParameter = [] (const juce::ValueTree& state)
    { return (double) state.getChildWithProperty ("id", "ceiling").getProperty ("value"); };

    const auto first = pass ("first", nullptr);
    ASSERT_EQ (first.exitCode, 0) << first.output;
    const auto firstReport = juce::JSON::parse (folder.getChildFile ("first.json"));
    ASSERT_LT ((double) firstReport["workingCeilingDbtp"], -0.3) << "the demo should need a lower working ceiling";
    const auto firstState = stateOf ("first");
    EXPECT_NEAR (ceilingParameter (firstState), -0.3, 1.0e-6) << "the state keeps the user's ceiling";
    EXPECT_NEAR ((double) firstState.getProperty ("ceilingMargin"), -0.3 - (double) firstReport["workingCeilingDbtp"], 1.0e-6);

    // Fed back, the state gives the same master, the same ceilings and the same state again.
    const auto firstStateFile = folder.getChildFile ("first.state");
    const auto second = pass ("second", &firstStateFile);
    ASSERT_EQ (second.exitCode, 0) << second.output;
    const auto secondReport = juce::JSON::parse (folder.getChildFile ("second.json"));
    EXPECT_EQ ((double) secondReport["ceilingDbtp"], (double) firstReport["ceilingDbtp"]);
    EXPECT_NEAR ((double) secondReport["ceilingDbtp"], -0.3, 1.0e-6);
    EXPECT_EQ ((double) secondReport["workingCeilingDbtp"], (double) firstReport["workingCeilingDbtp"]);
    EXPECT_EQ ((double) secondReport["calibrationLufs"], (double) firstReport["calibrationLufs"]);
    EXPECT_TRUE (stateOf ("second").isEquivalentTo (firstState));

    const auto a = readAudio (folder.getChildFile ("first.wav")), b = readAudio (folder.getChildFile ("second.wav"));
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        ASSERT_EQ (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()), 0) << ch;
}

TEST_F (MasterTool, TruePeakOverTheCeilingIsWrittenNamedAndEndsWithItsOwnStatus)
{
    // Bypassed, the master is the input: a full-scale square is over any ceiling under 0 dBTP.
    juce::AudioBuffer<float> square (2, 48000 * 2);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < square.getNumSamples(); ++i)
            square.setSample (ch, i, (i / 37) % 2 == 0 ? 0.99f : -0.99f);
    const auto loud = writeWav ("loud.wav", square);
    const auto quiet = writeWav ("quiet.wav", quorvel::test::bandSplitSection (0.36, 0.47, 0.17, 48000.0, 2, 2.0, -30.0f));
    const auto json = folder.getChildFile ("loud.json");

    const auto single = run ({ loud.getFullPathName(), "--set", "bypass=on", "--ceiling", "-1", "--report", json.getFullPathName() });
    EXPECT_EQ (single.exitCode, 3) << single.output;
    const quorvel::test::WrittenFileMeter written (folder.getChildFile ("loud-master.wav"));
    ASSERT_GT (written.samples, 0) << "the master is written all the same";
    const double overshoot = std::max (written.truePeakDb, written.referenceTruePeakDb) + 1.0;
    ASSERT_GT (overshoot, 0.5);

    const auto peakLine = single.output.fromFirstOccurrenceOf ("True peak:", false, false).upToFirstOccurrenceOf ("\n", false, false);
    EXPECT_TRUE (peakLine.contains ("over the ceiling by " + juce::String (overshoot, 2) + " dB") && peakLine.contains ("bypassed")) << single.output;
    const auto report = juce::JSON::parse (json);
    EXPECT_FALSE ((bool) report["ceilingHeld"]);
    EXPECT_NEAR ((double) report["overshootDb"], overshoot, 1.0e-3);
    EXPECT_TRUE (report["ceilingNote"].toString().contains ("bypassed"));

    // In a batch the table names it; a file that fails outranks it.
    const auto batch = run ({ quiet.getFullPathName(), loud.getFullPathName(), "--set", "bypass=on", "--ceiling", "-1", "--force" });
    EXPECT_EQ (batch.exitCode, 3) << batch.output;
    const auto row = batch.output.fromFirstOccurrenceOf ("\nloud.wav", false, false).upToFirstOccurrenceOf ("\n", false, false);
    EXPECT_TRUE (row.contains ("OVER CEIL.") && row.contains ("over the ceiling by " + juce::String (overshoot, 2) + " dB")) << batch.output;
    const auto quietRow = batch.output.fromFirstOccurrenceOf ("\nquiet.wav", false, false).upToFirstOccurrenceOf ("\n", false, false);
    EXPECT_FALSE (quietRow.contains ("OVER")) << batch.output;

    const auto broken = folder.getChildFile ("broken.wav");
    broken.replaceWithText ("not audio");
    EXPECT_EQ (run ({ quiet.getFullPathName(), loud.getFullPathName(), broken.getFullPathName(), "--set", "bypass=on", "--force" }).exitCode, 1);

    // --help documents the statuses.
    const auto help = run ({ "--help" });
    EXPECT_TRUE (help.output.contains ("Exit status:") && help.output.contains ("3  every master written, but a true peak is over the ceiling"))
        << help.output;
}

TEST_F (MasterTool, AMasterTheDiskCannotHoldWhollyIsNeitherKeptNorReportedAndAnOlderOneStays)
{
    const auto in = writeWav ("mix.wav", quorvel::test::bandSplitSection (0.36, 0.47, 0.17, 48000.0, 2, 6.0));
    const auto whole = folder.getChildFile ("whole.wav");
    ASSERT_EQ (run ({ in.getFullPathName(), "-o", whole.getFullPathName(), "--no-analysis" }).exitCode, 0);
    const auto size = whole.getSize();
    ASSERT_GT (size, 100000);
    ASSERT_TRUE (whole.deleteFile());

    // The disk fills up half way, or only for the last bytes (the final flush and the header).
    const auto out = folder.getChildFile ("mix-master.wav");
    for (const auto limit : { size / 2, size - 1 })
    {
        SCOPED_TRACE ("file size limit " + juce::String (limit) + " of " + juce::String (size) + " bytes");
        ASSERT_TRUE (out.replaceWithText ("an older master"));
        const auto child = quorvel::test::runChildProcessWithFileSizeLimit ({ QUORVEL_MASTER_PROGRAM, in.getFullPathName().toStdString(), "-o",
                                                                              out.getFullPathName().toStdString(), "--force", "--no-analysis",
                                                                              "--quiet" },
                                                                            std::chrono::minutes (5), limit);
        const auto output = juce::String (child.output);
        EXPECT_TRUE (child.exitedWith (1)) << child.describe() << "\n" << output;
        EXPECT_TRUE (output.contains ("cannot write output '" + out.getFullPathName() + "': File too large")) << output;
        EXPECT_FALSE (output.contains ("Output:")) << "no summary of a master that was not written:\n" << output;
        EXPECT_EQ (out.loadFileAsString(), "an older master");
        EXPECT_EQ (strayFiles ({ "mix.wav", "mix-master.wav" }).joinIntoString (", "), "");
    }
}

TEST_F (MasterTool, AReferenceMovesTheProposalTowardItAndTheReportSaysBandByBand)
{
    // The reference is the mix itself through +3 dB above 6 kHz and -2 dB below 120 Hz, 4 dB louder.
    constexpr double rate = 44100.0;
    auto mix = quorvel::offline::makeDemoMix (rate, 30.0);
    mix.applyGain (0.5f);
    auto shelved = mix;
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    for (int ch = 0; ch < 2; ++ch)
        for (const auto& c : { Coefficients::makeHighShelf (rate, 6000.0, 0.7071, juce::Decibels::decibelsToGain (3.0f)),
                               Coefficients::makeLowShelf (rate, 120.0, 0.7071, juce::Decibels::decibelsToGain (-2.0f)) })
        {
            juce::dsp::IIR::Filter<float> filter (c);
            for (int k = 0; k < shelved.getNumSamples(); ++k)
                shelved.setSample (ch, k, filter.processSample (shelved.getSample (ch, k)));
        }
    shelved.applyGain (juce::Decibels::decibelsToGain (4.0f));
    const auto in = writeWav ("mix.wav", mix, rate);
    const auto reference = writeWav ("reference.wav", shelved, rate, 32);
    const auto json = folder.getChildFile ("report.json");
    const auto state = folder.getChildFile ("state.bin");

    const auto result = run ({ in.getFullPathName(), "--reference", reference.getFullPathName(), "--report", json.getFullPathName(),
                               "--save-state", state.getFullPathName(), "--quiet" });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("Reference: reference.wav")) << result.output;

    const auto report = juce::JSON::parse (json);
    const auto ref = report["reference"];
    ASSERT_TRUE ((bool) ref["applied"]) << json.loadFileAsString();
    for (const auto* band : { "bass", "mids", "presence", "treble" })
    {
        SCOPED_TRACE (band);
        EXPECT_LT (std::abs ((double) ref["bands"][band]["masterDifferenceDb"]), 1.0) << json.loadFileAsString();
    }
    EXPECT_GT ((double) ref["bands"]["treble"]["proposedDb"], 1.0);
    EXPECT_LT ((double) ref["bands"]["bass"]["proposedDb"], (double) ref["bands"]["treble"]["proposedDb"] - 2.0);

    // The target is the reference's loudness, and the master is on it.
    EXPECT_NEAR ((double) report["targetLufs"], (double) ref["integratedLufs"], 0.051);
    EXPECT_NEAR ((double) report["outputLoudness"]["integratedLufs"], (double) report["targetLufs"], 0.05);

    // The saved state plays those settings.
    juce::MemoryBlock block;
    ASSERT_TRUE (state.loadFileAsData (block));
    const auto saved = quorvel::SavedSettings::read (block);
    ASSERT_TRUE (saved.has_value());
    EXPECT_NEAR (saved->snapshot().treble, (float) (double) ref["bands"]["treble"]["proposedDb"], 0.051f);
    EXPECT_NEAR (saved->snapshot().target, (float) (double) report["targetLufs"], 0.051f);
}
