// quorvel-master's promises about the written file, checked by measuring the file: integrated
// loudness on the target, true peak under the ceiling by libebur128 and by the finer 16x
// reading; targets it cannot reach said so, with a master written all the same.

#include "offline/LoudnessPasses.h"
#include "support/MusicFixtures.h"
#include "ToolTestSupport.h"
#include "shell/SavedStateFormat.h"

namespace
{
using quorvel::test::WrittenFileMeter;

struct Fixture
{
    const char* name;
    double rate;
    int channels;
    double seconds;
    juce::AudioBuffer<float> (*make) (double, int, double);
    bool reachable;
};

const Fixture fixtures[] = {
    { "song-quiet-verse-loud-chorus", 44100.0, 2, 24.0, quorvel::test::quietIntroLoudChorus, true },
    { "dense-loud-mix", 48000.0, 2, 8.0, quorvel::test::denseLoudMix, true },
    { "sparse-acoustic", 96000.0, 1, 6.0, quorvel::test::sparseAcoustic, true },
    { "near-silence", 48000.0, 1, 6.0, quorvel::test::nearSilence, false },
    { "three-seconds", 48000.0, 2, 3.0, quorvel::test::denseLoudMix, true },
};

struct AlbumTrack
{
    const char* name;
    juce::AudioBuffer<float> (*make) (double, int, double);
    float gain;
    double rate;
    int channels;
    double seconds;
};

struct AlbumCase
{
    const char* name;
    std::vector<AlbumTrack> tracks;
    double target, ceiling;
    int heldTrack; // the track the ceiling holds short of its place; -1: none
};

// A dense loud track and two dynamic ones, 10 LU apart, at two rates, in stereo and in mono: the
// loud one goes deep into the limiter first, and at a loud target the ceiling holds it under its place.
std::vector<AlbumTrack> denseAndDynamicTracks()
{
    using quorvel::test::denseLoudMix, quorvel::test::quietIntroLoudChorus, quorvel::test::sparseAcoustic;
    return { { "dense.wav", denseLoudMix, 1.0f, 48000.0, 2, 6.0 },
             { "song.wav", quietIntroLoudChorus, 0.7f, 44100.0, 2, 9.0 },
             { "acoustic.wav", sparseAcoustic, 1.0f, 48000.0, 1, 6.0 } };
}

class LoudnessTargets : public quorvel::test::ToolTestFolder
{
protected:
    void checkAlbum (const AlbumCase& c);

    juce::StringArray writeFixtures()
    {
        juce::StringArray paths;
        for (const auto& f : fixtures)
            paths.add (
                quorvel::test::writeAudioFile (folder.getChildFile (juce::String (f.name) + ".wav"), f.make (f.rate, f.channels, f.seconds), f.rate)
                    .getFullPathName());
        return paths;
    }
};
} // namespace

TEST_F (LoudnessTargets, EveryFixtureLandsOnTheTargetUnderTheCeilingOrSaysWhyNot)
{
    const auto inputs = writeFixtures();

    struct Goal
    {
        double target, ceiling;
    };
    const Goal goals[] = { { -20.0, -1.0 }, { -14.0, -1.0 }, { -9.0, -1.0 }, { -20.0, -0.3 }, { -14.0, -0.3 }, { -9.0, -0.3 } };

    for (const auto& goal : goals)
    {
        const auto label = "target " + juce::String (goal.target) + " LUFS, ceiling " + juce::String (goal.ceiling) + " dBTP";
        SCOPED_TRACE (label);
        const auto outDir = folder.getChildFile ("out " + label);
        ASSERT_TRUE (outDir.createDirectory());
        const auto json = outDir.getChildFile ("report.json");

        auto args = inputs;
        args.addArray ({ "--out-dir", outDir.getFullPathName(), "--target", juce::String (goal.target), "--ceiling", juce::String (goal.ceiling),
                         "--report", json.getFullPathName(), "-j", "2" });
        const auto result = quorvel::test::runMasterProgram (args);
        ASSERT_EQ (result.exitCode, 0) << result.output;
        const auto report = juce::JSON::parse (json);
        ASSERT_EQ (report["masters"].size(), (int) std::size (fixtures)) << json.loadFileAsString();

        for (int i = 0; i < (int) std::size (fixtures); ++i)
        {
            const auto& fixture = fixtures[i];
            SCOPED_TRACE (fixture.name);
            const auto& master = report["masters"][i];
            const auto written = outDir.getChildFile (juce::String (fixture.name) + "-master.wav");
            ASSERT_TRUE (written.existsAsFile());
            const WrittenFileMeter measured (written);
            EXPECT_EQ (measured.samples, (int) (fixture.seconds * fixture.rate));
            EXPECT_EQ (measured.channels, fixture.channels);

            EXPECT_LE (measured.truePeakDb, goal.ceiling);
            EXPECT_LE (measured.referenceTruePeakDb, goal.ceiling);

            // The report reads the written file as the library does in its histogram mode, to the bit.
            const auto& output = master["outputLoudness"];
            EXPECT_EQ ((double) output["integratedLufs"], quorvel::test::reported (measured.histogramIntegratedLufs));
            EXPECT_EQ ((double) output["maxTruePeakDbtp"], measured.truePeakDb);
            EXPECT_EQ ((double) output["referenceTruePeakDbtp"], std::max (-100.0, measured.referenceTruePeakDb));
            EXPECT_NEAR ((double) master["ceilingMarginDb"], goal.ceiling - std::max (measured.truePeakDb, measured.referenceTruePeakDb), 1.0e-3);

            EXPECT_EQ ((bool) master["loudnessReached"], fixture.reachable) << master["loudnessNote"].toString() << "\n"
                                                                            << juce::JSON::toString (master["passes"]);
            if (fixture.reachable)
            {
                // The promise: within 0.05 LU by the histogram reading the tool targets, which
                // libebur128's default reading can differ from by up to 0.05 LU more.
                EXPECT_NEAR (measured.histogramIntegratedLufs, goal.target, 0.05);
                EXPECT_NEAR (measured.integratedLufs, goal.target, 0.1);
                EXPECT_NEAR ((double) master["outputLoudness"]["integratedLufs"], measured.integratedLufs, 0.01);
            }
            else
                EXPECT_TRUE (master["loudnessNote"].toString().contains ("quiet")) << master["loudnessNote"].toString();
            // Each pass models how its loudness moves with the gain: the second lands, a third
            // only when the second's check misses.
            EXPECT_LE (master["passes"].size(), 3) << juce::JSON::toString (master["passes"]);
        }

        // The song's wide loudness range is what makes a calibration on its loudest section miss.
        EXPECT_GE ((double) report["masters"][0]["inputLoudness"]["loudnessRangeLu"], 10.0);
    }
}

TEST_F (LoudnessTargets, TargetTheCeilingForbidsIsSaidSoAndTheMasterStillWritten)
{
    const auto in = quorvel::test::writeAudioFile (folder.getChildFile ("dense.wav"), quorvel::test::denseLoudMix (48000.0, 2, 8.0), 48000.0);
    const auto json = folder.getChildFile ("dense.json");
    const auto result = quorvel::test::runMasterProgram (
        { in.getFullPathName(), "--target", "-6", "--ceiling", "-1", "--report", json.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto report = juce::JSON::parse (json);
    EXPECT_FALSE ((bool) report["loudnessReached"]);
    EXPECT_TRUE (report["loudnessNote"].toString().contains ("ceiling")) << report["loudnessNote"].toString();
    const auto line = result.output.fromFirstOccurrenceOf ("Loudness:", false, false).upToFirstOccurrenceOf ("\n", false, false);
    EXPECT_TRUE (line.contains ("target not reached") && line.contains ("ceiling")) << result.output;

    const WrittenFileMeter measured (folder.getChildFile ("dense-master.wav"));
    EXPECT_LT (measured.integratedLufs, -6.1);
    EXPECT_LE (std::max (measured.truePeakDb, measured.referenceTruePeakDb), -1.0);
    EXPECT_LE (report["passes"].size(), 8);
}

// Masters the case's tracks as one album with quorvel-master and checks the written files, the
// report, the summary and the saved state.
void LoudnessTargets::checkAlbum (const AlbumCase& c)
{
    SCOPED_TRACE (c.name);
    const auto inDir = folder.getChildFile (c.name), outDir = inDir.getChildFile ("masters");
    ASSERT_TRUE (outDir.createDirectory());
    const auto json = inDir.getChildFile ("album.json"), state = inDir.getChildFile ("album.state");
    juce::StringArray args;
    std::vector<std::unique_ptr<WrittenFileMeter>> before, after;
    for (const auto& t : c.tracks)
    {
        auto audio = t.make (t.rate, t.channels, t.seconds);
        audio.applyGain (t.gain);
        const auto file = quorvel::test::writeAudioFile (inDir.getChildFile (t.name), audio, t.rate);
        before.push_back (std::make_unique<WrittenFileMeter> (file));
        args.add (file.getFullPathName());
    }
    args.addArray ({ "--album", "--out-dir", outDir.getFullPathName(), "--target", juce::String (c.target), "--ceiling", juce::String (c.ceiling),
                     "--report", json.getFullPathName(), "--save-state", state.getFullPathName() });

    const auto result = quorvel::test::runMasterProgram (args);
    ASSERT_EQ (result.exitCode, 0) << result.output;
    const auto report = juce::JSON::parse (json);
    ASSERT_EQ (report["tracks"].size(), (int) c.tracks.size()) << json.loadFileAsString();

    // The album, all tracks as one programme, on the target; every true peak under the ceiling.
    std::vector<const WrittenFileMeter*> programme;
    for (const auto& t : c.tracks)
    {
        after.push_back (std::make_unique<WrittenFileMeter> (outDir.getChildFile (juce::String (t.name).replace (".wav", "-master.wav"))));
        programme.push_back (after.back().get());
        EXPECT_LE (std::max (after.back()->truePeakDb, after.back()->referenceTruePeakDb), c.ceiling) << t.name;
    }
    EXPECT_NEAR (WrittenFileMeter::programmeLoudness (programme), c.target, 0.1);
    EXPECT_TRUE ((bool) report["album"]["loudnessReached"]) << report["album"]["loudnessNote"].toString();
    EXPECT_EQ ((double) report["album"]["integratedLufs"], WrittenFileMeter::programmeLoudness (programme, true));

    // Every pair's loudness difference as it was, but for the track the ceiling holds.
    const auto difference = [] (const auto& meters, size_t i, size_t j) { return meters[i]->integratedLufs - meters[j]->integratedLufs; };
    for (size_t i = 0; i < c.tracks.size(); ++i)
        for (size_t j = i + 1; j < c.tracks.size(); ++j)
            if ((int) i != c.heldTrack && (int) j != c.heldTrack)
                EXPECT_NEAR (difference (after, i, j), difference (before, i, j), 0.5) << c.tracks[i].name << " to " << c.tracks[j].name;
    EXPECT_GT (difference (before, 0, 2), 5.0) << "the fixture's tracks should lie apart";

    const auto differencesLine = result.output.fromFirstOccurrenceOf ("Track differences:", false, false);
    const auto& held = report["album"]["heldTracks"];
    if (c.heldTrack < 0)
    {
        EXPECT_TRUE ((bool) report["album"]["differencesKept"]);
        EXPECT_EQ (held.size(), 0) << juce::JSON::toString (held);
        EXPECT_TRUE (differencesLine.trim().startsWith ("kept")) << result.output;
    }
    else
    {
        // Which track, by how much its difference to the others shrank, and why: the same
        // in the JSON, the summary and the table, and what the written files show.
        const auto& track = c.tracks[(size_t) c.heldTrack];
        double shrank = 0.0;
        for (size_t j = 0; j < c.tracks.size(); ++j)
            if ((int) j != c.heldTrack)
                shrank += (std::abs (difference (before, (size_t) c.heldTrack, j)) - std::abs (difference (after, (size_t) c.heldTrack, j)))
                    / (double) (c.tracks.size() - 1);
        EXPECT_GT (shrank, 0.5);

        ASSERT_EQ (held.size(), 1) << json.loadFileAsString();
        EXPECT_EQ (held[0]["input"].toString(), track.name);
        EXPECT_NEAR ((double) held[0]["differenceShrankLu"], shrank, 0.05);
        EXPECT_TRUE (held[0]["reason"].toString().contains ("ceiling holds")) << held[0]["reason"].toString();
        const auto& trackReport = report["tracks"][c.heldTrack]["albumTrack"];
        EXPECT_TRUE ((bool) trackReport["held"]);
        EXPECT_EQ (trackReport["heldNote"].toString(), held[0]["reason"].toString());

        const auto shrankText = juce::String ((double) held[0]["differenceShrankLu"], 1);
        const auto says = track.name + juce::String (": its difference to the others shrank by ") + shrankText + " LU; "
            + held[0]["reason"].toString();
        EXPECT_TRUE (differencesLine.upToFirstOccurrenceOf ("\n", false, false).contains (says)) << says << "\n" << result.output;
        const auto row = result.output.fromLastOccurrenceOf (juce::String ("\n") + track.name, false, false)
                             .upToFirstOccurrenceOf ("\n", false, false);
        EXPECT_TRUE (row.contains ("shrank by " + shrankText + " LU: " + held[0]["reason"].toString())) << row;
    }

    // The saved state plays the first track: the shared settings with its calibration.
    juce::MemoryBlock block;
    ASSERT_TRUE (state.loadFileAsData (block));
    const auto saved = quorvel::SavedStateFormat::read (block.getData(), (int) block.getSize());
    ASSERT_TRUE (saved.has_value());
    EXPECT_EQ ((float) (double) saved->getProperty ("calibration"), (float) (double) report["tracks"][0]["calibrationLufs"]);
    EXPECT_EQ ((double) report["album"]["stateCalibrationLufs"], (double) report["tracks"][0]["calibrationLufs"]);
}

// The album's threads master its tracks at once: this case alone runs under ThreadSanitizer.
TEST_F (LoudnessTargets, AlbumOfDenseAndDynamicTracksKeepsTheirDifferencesWithTheAlbumOnTarget)
{
    checkAlbum ({ "a dense loud track among dynamic ones", denseAndDynamicTracks(), -12.0, -1.0, -1 });
}

TEST_F (LoudnessTargets, AlbumKeepsItsTrackDifferencesWithTheAlbumOnTargetOrNamesTheTrackTheCeilingHolds)
{
    using quorvel::test::quietIntroLoudChorus;
    const AlbumCase cases[] = {
        { "one song at three levels",
          { { "loud.wav", quietIntroLoudChorus, 1.0f, 48000.0, 2, 9.0 },
            { "middle.wav", quietIntroLoudChorus, 0.5f, 44100.0, 2, 9.0 },
            { "quiet.wav", quietIntroLoudChorus, 0.25f, 48000.0, 1, 9.0 } },
          -14.0,
          -1.0,
          -1 },
        { "a loud target the dense track cannot reach under the ceiling", denseAndDynamicTracks(), -10.0, -1.0, 0 },
    };
    for (const auto& c : cases)
        checkAlbum (c);
}

TEST_F (LoudnessTargets, BatchWritesTheGoodFilesAndNamesTheFailure)
{
    const auto a = quorvel::test::writeAudioFile (folder.getChildFile ("a.wav"), quorvel::test::denseLoudMix (48000.0, 2, 3.0), 48000.0);
    const auto b = quorvel::test::writeAudioFile (folder.getChildFile ("b.ogg"), quorvel::test::sparseAcoustic (44100.0, 2, 3.0), 44100.0);
    const auto broken = folder.getChildFile ("broken.flac");
    broken.replaceWithText ("not a flac file");

    const auto result = quorvel::test::runMasterProgram ({ a.getFullPathName(), broken.getFullPathName(), b.getFullPathName() });
    EXPECT_EQ (result.exitCode, 1) << result.output;
    EXPECT_TRUE (folder.getChildFile ("a-master.wav").existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("b-master.wav").existsAsFile());
    EXPECT_FALSE (folder.getChildFile ("broken-master.wav").existsAsFile());

    const auto row = result.output.fromFirstOccurrenceOf ("broken.flac", false, false).upToFirstOccurrenceOf ("\n", false, false);
    EXPECT_TRUE (row.contains ("FAILED") && row.contains ("not a WAV, AIFF, FLAC, Ogg Vorbis or MP3 file")) << result.output;
    EXPECT_TRUE (result.output.contains ("2 mastered, 1 failed")) << result.output;
    EXPECT_NEAR (WrittenFileMeter (folder.getChildFile ("b-master.wav")).integratedLufs, -14.0, 0.1);
}

TEST_F (LoudnessTargets, LongFileIsMasteredInBoundedMemory)
{
    // Five minutes of 48 kHz stereo, written in pieces; the program must not hold it whole.
    constexpr double rate = 48000.0, minutes = 5.0;
    const auto in = folder.getChildFile ("long.wav");
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (in), rate, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        const auto piece = quorvel::test::quietIntroLoudChorus (rate, 2, 30.0);
        for (int i = 0; i < (int) (minutes * 2); ++i)
            writer->writeFromAudioSampleBuffer (piece, 0, piece.getNumSamples());
    }
    const double decodedMegabytes = minutes * 60.0 * rate * 2 * sizeof (float) / 1.0e6;

    // Run as a child of its own, so its own peak resident memory can be read when it ends.
    const auto json = folder.getChildFile ("long.json");
    const auto run = quorvel::test::runChildProcess (
        { QUORVEL_MASTER_PROGRAM, in.getFullPathName().toStdString(), "--quiet", "--report", json.getFullPathName().toStdString() },
        std::chrono::minutes (5));
    ASSERT_TRUE (run.exitedWith (0)) << "quorvel-master " << run.describe() << "\n" << run.output;
    EXPECT_TRUE ((bool) juce::JSON::parse (json)["loudnessReached"]) << json.loadFileAsString();

    const double peakMegabytes = run.peakResidentKilobytes / 1024.0;
    std::cout << "peak resident memory " << peakMegabytes << " MB for a file of " << in.getSize() / 1.0e6 << " MB (" << decodedMegabytes
              << " MB as floats)" << std::endl;
    RecordProperty ("peakResidentMegabytes", (int) peakMegabytes);
    EXPECT_LT (peakMegabytes, 0.5 * decodedMegabytes);
    EXPECT_LT (peakMegabytes, 150.0);
}

TEST (PassChoice, UnderTheCeilingFirstThenClosestToTheTargetElseTheLowestTruePeak)
{
    using quorvel::offline::PassRecord;
    const auto pass = [] (double lufs, double truePeak, double reference, double placementMiss = 0.0)
    {
        PassRecord p;
        p.integratedLufs = lufs;
        p.truePeakDb = truePeak;
        p.referenceTruePeakDb = reference;
        p.placementMissLu = placementMiss;
        return p;
    };
    const double ceiling = -1.0, target = -14.0;

    struct Case
    {
        const char* name;
        PassRecord candidate, kept;
        bool better;
    };
    const Case cases[] = {
        { "under beats over", pass (-16.0, -1.2, -1.1), pass (-14.0, -0.8, -1.2), true },
        { "over loses to under", pass (-14.0, -1.2, -0.9), pass (-16.0, -1.5, -1.4), false },
        { "under and closer", pass (-14.02, -1.3, -1.2), pass (-14.2, -1.3, -1.2), true },
        { "under and further", pass (-13.5, -1.3, -1.2), pass (-14.2, -1.3, -1.2), false },
        { "under, a tie keeps the earlier", pass (-13.9, -1.3, -1.2), pass (-14.1, -1.3, -1.2), false },
        { "under, unmeasurable loses", pass (-100.0, -30.0, -30.0), pass (-20.0, -1.3, -1.2), false },
        { "both over: the lower true peak", pass (-9.0, -0.9, -0.7), pass (-14.0, -0.6, -0.5), true },
        { "both over: the 16x reading counts", pass (-14.0, -1.5, -0.8), pass (-9.0, -0.85, -0.9), false },
        { "exactly at the ceiling holds", pass (-15.0, -1.0, -1.0), pass (-14.0, -0.99, -1.2), true },
        { "album: tracks at their aims beat the album closer", pass (-14.03, -1.3, -1.2, 0.04), pass (-14.0, -1.3, -1.2, 0.5), true },
        { "album: a track's miss counts at half", pass (-14.04, -1.3, -1.2), pass (-14.0, -1.3, -1.2, 0.06), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (quorvel::offline::isBetterPass (c.candidate, &c.kept, ceiling, target), c.better) << c.name;
    EXPECT_TRUE (quorvel::offline::isBetterPass (pass (-30.0, 3.0, 3.0), nullptr, ceiling, target)) << "the first pass is kept";
}
