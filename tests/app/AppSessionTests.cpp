// The app's logic without its window: a mix opened, analysed at once, its whole master kept on the
// target, heard level-matched against the original, exported with the bytes quorvel-master writes.

#include "app/HeardMeter.h"
#include "app/LevelMatchedSwitch.h"
#include "app/MasteringSession.h"
#include "support/MusicFixtures.h"
#include "tools/ToolTestSupport.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorHarness.h"
#include "shell/ParameterIds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace
{
using quorvel::app::MasteringSession;
using quorvel::offline::DeliveryFormat;

constexpr double twoPi = 6.283185307179586;

// A session without a window or an audio device, and a folder of the test's own.
class AppSession : public quorvel::test::ToolTestFolder
{
protected:
    std::unique_ptr<MasteringSession> session;

    void SetUp() override
    {
        ToolTestFolder::SetUp();
        session = std::make_unique<MasteringSession> (quorvel::QuorvelProcessor::WindowFactory {}, false, nullptr);
    }

    void TearDown() override
    {
        session.reset();
        ToolTestFolder::TearDown();
    }

    juce::File writeMix (const juce::String& name, const juce::AudioBuffer<float>& audio, double rate = 48000.0)
    {
        return quorvel::test::writeAudioFile (folder.getChildFile (name), audio, rate);
    }

    // Steps the session (its timer's work) and the message loop until `done`.
    bool stepUntil (const std::function<bool()>& done, int timeoutMs = 120000)
    {
        return quorvel::test::pumpMessagesUntil (
            [&]
            {
                session->update();
                return done();
            },
            timeoutMs);
    }

    bool waitForLoudness()
    {
        return stepUntil ([this] { return session->hasLoudnessOutcome(); });
    }

    // Everything the playback renders from the start to the end of the mix.
    juce::AudioBuffer<float> playWhole()
    {
        auto& playback = session->getPlayback();
        playback.seek (0);
        playback.play();
        juce::AudioBuffer<float> out (2, (int) playback.getLength());
        for (int at = 0; at < out.getNumSamples(); at += 441)
        {
            float* channels[] = { out.getWritePointer (0, at), out.getWritePointer (1, at) };
            playback.render (channels, 2, std::min (441, out.getNumSamples() - at));
        }
        return out;
    }
};

double integratedLufs (const juce::AudioBuffer<float>& audio, double rate)
{
    const auto file = juce::File::createTempFile (".wav");
    quorvel::test::writeAudioFile (file, audio, rate, 32);
    const quorvel::test::WrittenFileMeter meter (file);
    file.deleteFile();
    return meter.integratedLufs;
}
} // namespace

TEST (HeardMeter, ReadsFromItsOwnThreadWhatTheAudioThreadPlayedSinceTheReset)
{
    // Eight seconds of music played in blocks of two sizes, the readings restarted after three:
    // measured on the meter's own thread, they are those of a meter fed the same audio from the
    // block the reset was asked before, with the short-term loudness of its last thirty 100 ms
    // steps; the audio thread's side allocates nothing.
    constexpr double rate = 48000.0;
    const auto music = quorvel::test::quietIntroLoudChorus (rate, 2, 8.0);
    quorvel::app::HeardMeter heard;
    heard.prepare (2, rate);
    quorvel::LoudnessMeter reference;
    reference.prepare (2, rate, true);
    std::vector<double> steps;
    steps.reserve (100);
    int inStep = 0;

    {
        quorvel::test::ScopedAllocationCounter counter;
        bool reset = false;
        for (int start = 0, block = 0; start < music.getNumSamples(); ++block)
        {
            const int n = std::min (block % 2 == 0 ? 480 : 1024, music.getNumSamples() - start);
            if (! reset && start >= 3 * (int) rate)
            {
                heard.requestReset();
                reference.reset();
                steps.clear();
                inStep = 0;
                reset = true;
            }
            const float* channels[] = { music.getReadPointer (0, start), music.getReadPointer (1, start) };
            heard.add (channels, 2, n);
            if ((start + n) / 48000 != start / 48000)
                heard.waitUntilMeasured(); // as played in time: a second's audio at a time, not faster than it is measured
            for (int done = 0; done < n;)
            {
                const int piece = std::min (n - done, 4800 - inStep);
                const float* at[] = { channels[0] + done, channels[1] + done };
                reference.addFrames (at, piece);
                done += piece;
                inStep += piece;
                if (inStep == 4800)
                {
                    steps.push_back (reference.getEnergyOfLast100ms());
                    inStep = 0;
                }
            }
            start += n;
        }
        EXPECT_EQ (counter.allocations(), 0u);
    }
    heard.waitUntilMeasured();

    const auto reading = heard.read();
    EXPECT_EQ (reading.integratedLufs, (float) reference.getIntegratedLoudness());
    EXPECT_EQ (reading.truePeakDb, (float) (20.0 * std::log10 (std::max (reference.getTruePeak (0), reference.getTruePeak (1)))));
    ASSERT_GE (steps.size(), 30u);
    double lastThree = 0.0;
    for (size_t i = steps.size() - 30; i < steps.size(); ++i)
        lastThree += steps[i];
    // The meter sums its ring of thirty steps in ring order: the same steps, added in another order.
    EXPECT_NEAR (reading.shortTermLufs, -0.691 + 10.0 * std::log10 (lastThree / 30.0), 1.0e-4);
    EXPECT_EQ (heard.getFramesLeftOut(), 0);
}

TEST (LevelMatchedSwitch, SwitchesWithoutAStepAndMatchesTheLevel)
{
    // The original is the master 9 dB down: matched, the two are the same signal, and a switch
    // in either direction leaves the waveform as smooth as it was.
    constexpr double rate = 48000.0;
    constexpr int length = 48000;
    std::vector<float> master (length), original (length), out (length);
    for (int i = 0; i < length; ++i)
    {
        master[(size_t) i] = (float) (0.5 * std::sin (twoPi * 440.0 * i / rate));
        original[(size_t) i] = master[(size_t) i] * std::pow (10.0f, -9.0f / 20.0f);
    }

    quorvel::app::LevelMatchedSwitch switcher;
    switcher.setMatchGainDb (9.0f);
    switcher.prepare (rate);
    for (int at = 0; at < length; at += 256)
    {
        if (at == 12032)
            switcher.setOriginal (true);
        if (at == 30080)
            switcher.setOriginal (false);
        const float* m[] = { master.data() + at };
        const float* o[] = { original.data() + at };
        float* d[] = { out.data() + at };
        switcher.process (m, o, d, 1, std::min (256, length - at));
    }
    for (int i = 0; i < length; ++i)
        ASSERT_NEAR (out[(size_t) i], master[(size_t) i], 1.0e-5f) << i;

    // Two different signals (the master louder and brighter): the crossfade takes 20 ms and no
    // step between two samples is larger than either signal's own.
    std::vector<float> bright (length);
    float largestStep = 0.0f;
    for (int i = 0; i < length; ++i)
    {
        bright[(size_t) i] = (float) (0.4 * std::sin (twoPi * 3000.0 * i / rate) + 0.3 * std::sin (twoPi * 440.0 * i / rate));
        if (i > 0)
            largestStep = std::max ({ largestStep, std::abs (bright[(size_t) i] - bright[(size_t) i - 1]),
                                      std::abs (original[(size_t) i] - original[(size_t) i - 1]) * 2.8f });
    }
    quorvel::app::LevelMatchedSwitch mixed;
    mixed.setMatchGainDb (9.0f);
    mixed.prepare (rate);
    for (int at = 0; at < length; at += 100)
    {
        mixed.setOriginal ((at / 9000) % 2 == 1);
        const float* m[] = { bright.data() + at };
        const float* o[] = { original.data() + at };
        float* d[] = { out.data() + at };
        mixed.process (m, o, d, 1, std::min (100, length - at));
    }
    for (int i = 1; i < length; ++i)
        ASSERT_LE (std::abs (out[(size_t) i] - out[(size_t) i - 1]), largestStep * 1.05f) << i;
}

// The original is delayed by the processor's latency: with the plug-in bypassed (its output the
// input delayed by that latency), the original at 0 dB plays the same samples as the master.
TEST (PlaybackEngine, TheOriginalPlaysInLineWithTheMaster)
{
    auto audio = std::make_shared<juce::AudioBuffer<float>> (2, 48000 * 2);
    std::mt19937 random (3);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < audio->getNumSamples(); ++i)
            audio->setSample (ch, i, noise (random));

    const auto play = [&] (bool original)
    {
        quorvel::QuorvelProcessor processor;
        quorvel::app::PlaybackEngine playback (processor);
        playback.load (audio, 48000.0);
        processor.writeParameterAsGesture (quorvel::ParamIds::bypass, 1.0f);
        playback.setMatchGainDb (0.0f);
        playback.setOriginal (original);
        playback.play();
        juce::AudioBuffer<float> heard (2, audio->getNumSamples());
        constexpr int block = 300; // not the engine's block size
        for (int start = 0; start + block <= heard.getNumSamples(); start += block)
        {
            float* channels[] = { heard.getWritePointer (0, start), heard.getWritePointer (1, start) };
            playback.render (channels, 2, block);
        }
        return heard;
    };
    const auto master = play (false), original = play (true);
    // From half a second on: past the bypass's and the switch's own crossfades.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 24000; i < master.getNumSamples() - 300; ++i)
            ASSERT_EQ (original.getSample (ch, i), master.getSample (ch, i)) << "channel " << ch << ", sample " << i;
}

TEST (PlaybackEngine, EverySeekFromAnotherThreadIsHonouredWhileBlocksRun)
{
    // Seeks land at any moment of the audio thread's block, between its reading the jump and its
    // storing where it got to included: each must be where the next blocks play from.
    quorvel::QuorvelProcessor processor;
    quorvel::app::PlaybackEngine playback (processor);
    auto audio = std::make_shared<juce::AudioBuffer<float>> (2, 48000 * 40);
    audio->clear();
    playback.load (audio, 48000.0);
    playback.play();

    constexpr int block = quorvel::app::PlaybackEngine::blockSize;
    std::atomic<bool> stop { false };
    std::atomic<std::uint64_t> blocks { 0 };
    std::thread audioThread (
        [&]
        {
            std::vector<float> left (block), right (block);
            float* channels[] = { left.data(), right.data() };
            while (! stop.load())
            {
                playback.render (channels, 2, block);
                ++blocks;
            }
        });

    std::mt19937 random (7);
    int lost = 0;
    for (int i = 0; i < 500; ++i)
    {
        // Far from where playback stands: a lost seek plays on many seconds away.
        const juce::int64 target = (i % 2 == 0 ? 1 : 30) * 48000 + (juce::int64) (random() % 48000);
        const auto before = blocks.load();
        playback.seek (target);
        while (blocks.load() < before + 3)
            std::this_thread::yield();
        const auto position = playback.getPosition();
        const auto ran = (juce::int64) (blocks.load() - before);
        if (position < target || position > target + (ran + 1) * block)
            ++lost;
    }
    stop = true;
    audioThread.join();
    EXPECT_EQ (lost, 0);
    EXPECT_TRUE (playback.isPlaying());
}

TEST_F (AppSession, AnalyzeTakesTheLoudestSectionAtOnceAndTheWholeMasterLandsOnTarget)
{
    constexpr double rate = 44100.0;
    const auto mixFile = writeMix ("song.wav", quorvel::test::quietIntroLoudChorus (rate, 2, 33.0), rate);
    ASSERT_EQ (session->openMix (mixFile), "");
    ASSERT_NE (session->getMix(), nullptr);
    EXPECT_EQ (session->getPlaybackProblem(), "No audio output");
    auto& processor = session->getProcessor();
    EXPECT_EQ (processor.getProcessingSampleRate(), rate);

    // ANALYZE in the window: the proposal lands at once, no playback needed.
    const auto before = processor.snapshotSettings();
    ASSERT_TRUE (processor.requestAnalysis());
    ASSERT_TRUE (stepUntil ([&] { return processor.getAnalysisState() == (int) quorvel::AnalysisState::ready; }, 60000))
        << "state " << processor.getAnalysisState();
    const auto after = processor.snapshotSettings();
    EXPECT_TRUE (after.dynamics != before.dynamics || after.treble != before.treble || after.bass != before.bass || after.highpass != before.highpass
                 || after.calibration != before.calibration);

    // Then the whole master is rendered until it reads the target, as quorvel-master does.
    ASSERT_TRUE (waitForLoudness());
    EXPECT_EQ (session->getLoudness(), MasteringSession::Loudness::onTarget) << session->getLoudnessNote();
    EXPECT_NEAR (session->getMasterLufs(), after.target, 0.05);

    // What is heard: the master on target, the original at the master's loudness.
    const auto master = playWhole();
    EXPECT_NEAR (integratedLufs (master, rate), after.target, 0.1);
    session->setComparing (true);
    session->getPlayback().seek (0); // a seek settles the switch: the whole file heard as the original
    const auto original = playWhole();
    EXPECT_NEAR (integratedLufs (original, rate), integratedLufs (master, rate), 0.1);
    EXPECT_NEAR (session->getMatchGainDb(), after.target - session->getMix()->getMeasurements().integratedLufs, 0.1);
}

TEST_F (AppSession, AnalyzeListensToTheLoopRegionWhenOneIsSet)
{
    // The song's first third is a verse about 12 dB under the chorus: analysed there (the loop),
    // the plug-in calibrates on a much quieter section than on the loudest 20 s.
    constexpr double rate = 48000.0, seconds = 60.0;
    ASSERT_EQ (session->openMix (writeMix ("song.wav", quorvel::test::quietIntroLoudChorus (rate, 2, seconds), rate)), "");
    auto& processor = session->getProcessor();
    const auto analyse = [&]
    {
        EXPECT_TRUE (processor.requestAnalysis());
        EXPECT_TRUE (stepUntil ([&] { return processor.getAnalysisState() == (int) quorvel::AnalysisState::ready; }, 60000));
        return processor.getCalibration();
    };

    session->getPlayback().setLoop ((juce::int64) (2.0 * rate), (juce::int64) (seconds / 3.0 * rate) - 4800);
    const float onTheVerse = analyse();
    session->getPlayback().setLoop (0, 0);
    const float onTheLoudest = analyse();
    EXPECT_GT (onTheLoudest - onTheVerse, 6.0f) << onTheVerse << " LUFS on the verse, " << onTheLoudest << " LUFS on the loudest 20 s";
}

TEST_F (AppSession, PlaybackFollowsTheTransportWithoutAllocatingAndSwitchesWithoutAClick)
{
    constexpr double rate = 48000.0;
    ASSERT_EQ (session->openMix (writeMix ("dense.wav", quorvel::test::denseLoudMix (rate, 2, 12.0))), "");
    auto& playback = session->getPlayback();
    std::vector<float> left (4800), right (4800);
    float* out[] = { left.data(), right.data() };

    // Paused: silence, the position stays.
    playback.render (out, 2, 480);
    EXPECT_EQ (playback.getPosition(), 0);
    EXPECT_EQ (*std::max_element (left.begin(), left.end()), 0.0f);

    playback.play();
    {
        quorvel::test::ScopedAllocationCounter counter;
        for (int block = 0; block < 200; ++block)
        {
            if (block == 50)
                playback.seek (5 * 48000);
            if (block == 80)
                session->getPlayback().setOriginal (true);
            if (block == 120)
                playback.setLoop (48000, 48000 * 2);
            playback.render (out, 2, block % 2 == 0 ? 480 : 1024);
        }
        EXPECT_EQ (counter.allocations(), 0u);
    }
    EXPECT_GE (playback.getPosition(), 48000);
    EXPECT_LT (playback.getPosition(), 48000 * 2);

    // The switch in the middle of the music: every step between two samples is no larger than
    // the larger of the two signals' own steps there (the same stretch heard all master, then all
    // original, from the same start).
    playback.setLoop (0, 0);
    const auto listen = [&] (bool startOriginal, int switchAt)
    {
        session->getPlayback().setOriginal (startOriginal);
        playback.seek (48000 * 3);
        juce::AudioBuffer<float> heard (2, 48000);
        for (int at = 0; at < heard.getNumSamples(); at += 480)
        {
            if (at == switchAt)
                session->getPlayback().setOriginal (! startOriginal);
            float* channels[] = { heard.getWritePointer (0, at), heard.getWritePointer (1, at) };
            playback.render (channels, 2, 480);
        }
        return heard;
    };
    const auto allMaster = listen (false, -1), allOriginal = listen (true, -1), switched = listen (false, 24000);
    const auto step = [] (const juce::AudioBuffer<float>& b, int i) { return std::abs (b.getSample (0, i) - b.getSample (0, i - 1)); };
    for (int i = 1; i < switched.getNumSamples(); ++i)
        ASSERT_LE (step (switched, i), std::max (step (allMaster, i), step (allOriginal, i)) + 0.01f) << i;
    for (int i = 0; i < 24000; ++i)
        ASSERT_EQ (switched.getSample (0, i), allMaster.getSample (0, i)) << i;

    // Past the end it stops by itself.
    playback.seek (playback.getLength() - 1000);
    playback.render (out, 2, 4800);
    EXPECT_FALSE (playback.isPlaying());
}

TEST_F (AppSession, ExportWritesTheBytesQuorvelMasterWritesForTheSameSettings)
{
    constexpr double rate = 48000.0;
    const auto mixFile = writeMix ("mix.wav", quorvel::test::denseLoudMix (rate, 2, 16.0));
    ASSERT_EQ (session->openMix (mixFile), "");
    ASSERT_TRUE (session->getProcessor().requestAnalysis());
    ASSERT_TRUE (stepUntil ([&] { return session->getProcessor().getAnalysisState() == (int) quorvel::AnalysisState::ready; }));
    ASSERT_TRUE (waitForLoudness());

    juce::String why;
    const auto state = folder.getChildFile ("settings.quorvel");
    ASSERT_TRUE (session->saveSettings (state, why)) << why;

    struct Case
    {
        const char* name;
        juce::StringArray toolArgs;
        DeliveryFormat format;
    };
    DeliveryFormat float32, dithered16;
    float32.samples = DeliveryFormat::Samples::float32;
    dithered16.samples = DeliveryFormat::Samples::int16;
    dithered16.dither = DeliveryFormat::Dither::flat;
    dithered16.sampleRate = 44100.0;
    const Case cases[] = {
        { "app-24.wav", {}, DeliveryFormat {} },
        { "app-float.wav", { "--bits", "32" }, float32 },
        { "app-16.flac", { "--bits", "16", "--rate", "44100", "--dither-seed", "1" }, dithered16 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto appFile = folder.getChildFile (c.name);
        ASSERT_TRUE (session->startExport (appFile, c.format, false, why)) << why;
        ASSERT_TRUE (stepUntil ([&] { return session->getExportJob() == nullptr; }));
        EXPECT_TRUE (session->getExportNote().startsWith ("Exported")) << session->getExportNote();

        const auto toolFile = folder.getChildFile (juce::String ("tool-") + c.name);
        auto args = juce::StringArray { mixFile.getFullPathName(), "--state", state.getFullPathName(),
                                        "--no-analysis",           "-o",      toolFile.getFullPathName() };
        args.addArray (c.toolArgs);
        const auto run = quorvel::test::runMasterProgram (args);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        juce::MemoryBlock fromApp, fromTool;
        ASSERT_TRUE (appFile.loadFileAsData (fromApp));
        ASSERT_TRUE (toolFile.loadFileAsData (fromTool));
        EXPECT_GT (fromApp.getSize(), 100000u);
        EXPECT_TRUE (fromApp == fromTool) << "the app and the tool wrote different bytes";
    }

    // An existing file is replaced only when asked.
    const auto existing = folder.getChildFile ("app-24.wav");
    EXPECT_FALSE (session->startExport (existing, DeliveryFormat {}, false, why));
    EXPECT_TRUE (why.contains ("already there")) << why;
}

TEST_F (AppSession, AMasterOverTheCeilingIsSaidSoWithTheToolsWordsAndAFailedRenderSaysWhy)
{
    // Bypassed, the master is the input: a full-scale square stays over a -1 dBTP ceiling.
    juce::AudioBuffer<float> square (2, 48000 * 4);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < square.getNumSamples(); ++i)
            square.setSample (ch, i, (i / 37) % 2 == 0 ? 0.99f : -0.99f);
    const auto mixFile = writeMix ("square.wav", square);
    session->getProcessor().writeParameterAsGesture (quorvel::ParamIds::bypass, 1.0f);
    session->getProcessor().writeParameterAsGesture (quorvel::ParamIds::ceiling, -1.0f);
    ASSERT_EQ (session->openMix (mixFile), "");
    ASSERT_TRUE (waitForLoudness());

    EXPECT_EQ (session->getLoudness(), MasteringSession::Loudness::overCeiling) << session->getLoudnessNote();
    EXPECT_TRUE (session->getLoudnessNote().startsWith ("over the ceiling by ") && session->getLoudnessNote().contains ("bypassed"))
        << session->getLoudnessNote();

    juce::String why;
    const auto exported = folder.getChildFile ("square-master.wav");
    ASSERT_TRUE (session->startExport (exported, DeliveryFormat {}, false, why)) << why;
    ASSERT_TRUE (stepUntil ([&] { return session->getExportJob() == nullptr; }));
    EXPECT_TRUE (session->getExportNote().contains ("over the ceiling by ") && session->getExportNote().contains ("bypassed"))
        << session->getExportNote();

    // The tool says the same of the same master, and ends with its own status.
    const auto state = folder.getChildFile ("square.quorvel");
    ASSERT_TRUE (session->saveSettings (state, why)) << why;
    const auto tool = quorvel::test::runMasterProgram (
        { mixFile.getFullPathName(), "--state", state.getFullPathName(), "--no-analysis", "-o", folder.getChildFile ("tool.wav").getFullPathName() });
    EXPECT_EQ (tool.exitCode, 3) << tool.output;
    EXPECT_TRUE (tool.output.contains (session->getLoudnessNote())) << tool.output << "\nthe app: " << session->getLoudnessNote();

    // A render that cannot be done says why, in the strip's note and the status line's words, and
    // is not tried again until the settings change.
    const auto unreadable = folder.getChildFile ("square.wav");
    ASSERT_TRUE (unreadable.replaceWithText ("gone while the app had it open"));
    session->getProcessor().writeParameterAsGesture (quorvel::ParamIds::bypass, 0.0f);
    ASSERT_TRUE (stepUntil ([&] { return session->getLoudness() == MasteringSession::Loudness::failed; }));
    EXPECT_TRUE (session->getLoudnessNote().isNotEmpty());
}

TEST_F (AppSession, CancelledExportLeavesNoFileAndBadFilesAreRefusedInOneLine)
{
    constexpr double rate = 48000.0;
    const auto mixFile = writeMix ("long.wav", quorvel::test::denseLoudMix (rate, 2, 90.0));
    ASSERT_EQ (session->openMix (mixFile), "");

    juce::String why;
    const auto target = folder.getChildFile ("cancelled.wav");
    ASSERT_TRUE (session->startExport (target, DeliveryFormat {}, false, why)) << why;
    ASSERT_TRUE (stepUntil ([&] { return session->getExportJob() == nullptr || session->getExportJob()->getProgress() > 0.05; }));
    session->cancelExport();
    ASSERT_TRUE (stepUntil ([&] { return session->getExportJob() == nullptr; }));
    EXPECT_EQ (session->getExportNote(), "Export cancelled: nothing was written");
    EXPECT_FALSE (target.exists());
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
        EXPECT_TRUE (f == mixFile) << "left behind: " << f.getFileName();

    // Files it cannot play: one line each, and the open mix stays.
    const auto text = folder.getChildFile ("notes.wav");
    text.replaceWithText ("not audio");
    struct Case
    {
        juce::File file;
        const char* says;
    };
    for (const auto& c :
         { Case { text, "not a WAV, AIFF, FLAC, Ogg Vorbis or MP3 file" }, Case { folder.getChildFile ("gone.wav"), "no such file" } })
    {
        const auto message = session->openMix (c.file);
        EXPECT_TRUE (message.contains (c.says)) << message;
        EXPECT_EQ (message.indexOfChar ('\n'), -1);
        ASSERT_NE (session->getMix(), nullptr);
        EXPECT_EQ (session->getMix()->getName(), "long.wav");
    }

    // Settings files: a bad one is refused, the plug-in's state is not touched.
    const auto before = session->getProcessor().snapshotSettings();
    EXPECT_FALSE (session->openSettings (text, why));
    EXPECT_TRUE (why.contains ("not a Quorvel settings file")) << why;
    EXPECT_EQ (session->getProcessor().snapshotSettings().target, before.target);
}
