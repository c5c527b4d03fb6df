// The app on a display (these run under a virtual display of their own): its window in this
// process, driven as a user drives it, and the real program started with a mix on its command line.

#include "app/AppWindow.h"
#include "editor/QuorvelEditor.h"
#include "support/ProcessorHarness.h"
#include "support/MusicFixtures.h"
#include "tools/ToolTestSupport.h"

#include "support/ChildProcessRunner.h"
#include "support/IgnoredXErrors.h"
#include "support/X11WindowClose.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{
using quorvel::app::MasteringSession;

class AppOnADisplay : public quorvel::test::ToolTestFolder
{
protected:
    void SetUp() override
    {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            GTEST_SKIP() << "SKIPPED: no display (run under tests/host/with-virtual-display)";
        // The app installs an X error handler as every toolkit application does; a test program is
        // not one.
        quorvel::test::ignoreXErrors();
        ToolTestFolder::SetUp();
    }
};

// The titles of the windows on the display, as any X client sees them.
juce::String windowTitles()
{
    juce::ChildProcess lister;
    if (! lister.start (juce::StringArray { "xwininfo", "-root", "-tree" }))
        return {};
    const auto text = lister.readAllProcessOutput();
    lister.waitForProcessToFinish (10000);
    return text;
}

bool waitForWindow (const juce::String& title, juce::ChildProcess& app, int timeoutMs = 60000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (juce::Time::getMillisecondCounter() < end && app.isRunning())
    {
        if (windowTitles().contains ("\"" + title + "\""))
            return true;
        juce::Thread::sleep (200);
    }
    return false;
}
} // namespace

TEST_F (AppOnADisplay, TheWindowOpensTheMixDrawsItAnalysesAndExports)
{
    const auto mixFile = quorvel::test::writeAudioFile (folder.getChildFile ("mix.wav"), quorvel::test::quietIntroLoudChorus (48000.0, 2, 40.0),
                                                        48000.0);
    MasteringSession session ([] (quorvel::QuorvelProcessor& p) -> juce::AudioProcessorEditor* { return new quorvel::QuorvelEditor (p); }, false,
                              nullptr);
    quorvel::app::AppWindow window (session);
    window.setVisible (true);
    auto& main = window.getMain();
    main.openMix (mixFile);
    ASSERT_TRUE (quorvel::test::pumpMessagesUntil ([&] { return window.isOnDesktop() && window.isShowing(); }, 20000));
    EXPECT_EQ (window.getName(), "Quorvel - mix.wav");
    EXPECT_EQ (main.getFilePanel().getStatusLine(), "No audio output");

    // The overview shows the waveform and the loudness line over it.
    const auto overview = main.getOverview().createComponentSnapshot (main.getOverview().getLocalBounds(), true, 1.0f);
    int waveform = 0, loudness = 0;
    for (int y = 0; y < overview.getHeight(); ++y)
        for (int x = 0; x < overview.getWidth(); ++x)
        {
            const auto c = overview.getPixelAt (x, y);
            waveform += c.getBrightness() > 0.45f && c.getSaturation() < 0.3f ? 1 : 0;
            loudness += c.getHue() > 0.05f && c.getHue() < 0.15f && c.getSaturation() > 0.5f ? 1 : 0;
        }
    EXPECT_GT (waveform, overview.getWidth() * 10);
    EXPECT_GT (loudness, overview.getWidth() / 2);

    // ANALYZE in the plug-in's window: the knobs move at once.
    auto* editor = dynamic_cast<quorvel::QuorvelEditor*> (main.getPluginWindow());
    ASSERT_NE (editor, nullptr);
    const auto before = session.getProcessor().snapshotSettings();
    editor->getAnalyzeButton().triggerClick();
    ASSERT_TRUE (
        quorvel::test::pumpMessagesUntil ([&] { return session.getProcessor().getAnalysisState() == (int) quorvel::AnalysisState::ready; }, 60000));
    const auto after = session.getProcessor().snapshotSettings();
    EXPECT_TRUE (after.dynamics != before.dynamics || after.treble != before.treble || after.highpass != before.highpass);

    // Space plays and pauses; C switches to the original and back.
    EXPECT_TRUE (main.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey), &main));
    EXPECT_TRUE (session.getPlayback().isPlaying());
    EXPECT_TRUE (main.keyPressed (juce::KeyPress ('c'), &main));
    EXPECT_TRUE (session.isComparing());
    EXPECT_TRUE (main.keyPressed (juce::KeyPress ('c'), &main));
    EXPECT_FALSE (session.isComparing());
    main.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey), &main);
    EXPECT_FALSE (session.getPlayback().isPlaying());

    // Export: the file is written, in its format, and the status line says so.
    quorvel::offline::DeliveryFormat format;
    format.samples = quorvel::offline::DeliveryFormat::Samples::int16;
    format.dither = quorvel::offline::DeliveryFormat::Dither::flat;
    const auto exported = folder.getChildFile ("mix-master.flac");
    juce::String why;
    ASSERT_TRUE (session.startExport (exported, format, false, why)) << why;
    ASSERT_TRUE (quorvel::test::pumpMessagesUntil ([&] { return session.getExportJob() == nullptr; }, 120000));
    EXPECT_TRUE (exported.existsAsFile());
    main.getFilePanel().refresh();
    EXPECT_TRUE (main.getFilePanel().getStatusLine().startsWith ("Exported mix-master.flac")) << main.getFilePanel().getStatusLine();
    const quorvel::test::WrittenFileMeter written (exported);
    EXPECT_NEAR (written.integratedLufs, after.target, 0.1);
    EXPECT_LE (written.truePeakDb, after.ceiling);

    // A file it cannot read: one line in the status, the mix stays open.
    main.openMix (folder.getChildFile ("missing.wav"));
    EXPECT_TRUE (main.getFilePanel().getStatusLine().contains ("no such file")) << main.getFilePanel().getStatusLine();
    EXPECT_EQ (window.getName(), "Quorvel - mix.wav");
}

#ifdef QUORVEL_APP_PROGRAM
TEST_F (AppOnADisplay, TheAppStartsWithAMixOnItsCommandLineAndKeepsRunningOnABadOne)
{
    const auto mixFile = quorvel::test::writeAudioFile (folder.getChildFile ("song.wav"), quorvel::test::denseLoudMix (44100.0, 2, 8.0), 44100.0);
    const auto notAudio = folder.getChildFile ("notes.wav");
    notAudio.replaceWithText ("not audio");

    struct Case
    {
        juce::File argument;
        juce::String title;
    };
    for (const auto& c : { Case { mixFile, "Quorvel - song.wav" }, Case { notAudio, "Quorvel" } })
    {
        SCOPED_TRACE (c.title);
        juce::ChildProcess app;
        ASSERT_TRUE (app.start (juce::StringArray { QUORVEL_APP_PROGRAM, c.argument.getFullPathName() }, 0));
        EXPECT_TRUE (waitForWindow (c.title, app)) << windowTitles();
        EXPECT_TRUE (app.isRunning()) << "the app ended by itself";
        app.kill();
        app.waitForProcessToFinish (10000);
    }
}

TEST_F (AppOnADisplay, QuittingDuringARenderAnExportOrPlaybackEndsPromptlyAndLeavesNothingBehind)
{
    constexpr double rate = 48000.0;
    const auto mix = quorvel::test::denseLoudMix (rate, 2, 90.0);
    const auto mixFile = quorvel::test::writeAudioFile (folder.getChildFile ("mix.wav"), mix, rate);
    const auto exported = folder.getChildFile ("mix-master.wav");
    ASSERT_TRUE (quorvel::test::defineWindowManagerAtoms());

    // A home of the app's own, with an ALSA output that plays into nothing (so playback runs
    // whether or not the machine has a sound card), and a temporary folder of its own.
    const auto home = folder.getChildFile ("home"), temp = folder.getChildFile ("tmp");
    ASSERT_TRUE (home.createDirectory() && temp.createDirectory());
    ASSERT_TRUE (home.getChildFile (".asoundrc").replaceWithText ("pcm.!default { type null }\n"));

    struct Case
    {
        const char* name;
        juce::StringArray options;
        const char* waitFor; // a line of the app's log
    };
    const Case cases[] = {
        { "during the whole master's render", {}, "whole master: Whole master: rendering (pass" },
        { "during an export", { "--export", exported.getFullPathName() }, "status: Exporting mix-master.wav: pass" },
        { "during playback", { "--play" }, "whole master: Whole master: rendering (pass" },
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto log = folder.getChildFile ("log-" + juce::String (++n) + ".txt");
        std::vector<std::string> command { "/usr/bin/env",
                                           "HOME=" + home.getFullPathName().toStdString(),
                                           "TMPDIR=" + temp.getFullPathName().toStdString(),
                                           QUORVEL_APP_PROGRAM,
                                           mixFile.getFullPathName().toStdString(),
                                           "--log",
                                           log.getFullPathName().toStdString() };
        for (const auto& o : c.options)
            command.push_back (o.toStdString());

        quorvel::test::ChildProcessOutcome outcome;
        std::thread app ([&] { outcome = quorvel::test::runChildProcess (command, std::chrono::minutes (5)); });
        const bool reached = quorvel::test::waitUntil ([&] { return log.loadFileAsString().contains (c.waitFor); });
        const auto closedAt = std::chrono::steady_clock::now();
        const bool closed = quorvel::test::closeWindowLikeAWindowManager ("Quorvel - mix.wav");
        app.join();
        const auto took = std::chrono::duration<double> (std::chrono::steady_clock::now() - closedAt).count();

        EXPECT_TRUE (reached) << "the log never said \"" << c.waitFor << "\":\n" << log.loadFileAsString();
        EXPECT_TRUE (closed) << windowTitles();
        EXPECT_TRUE (outcome.exitedWith (0)) << outcome.describe() << "\n" << outcome.output;
        EXPECT_LT (took, 20.0) << "the app took " << took << " s to quit";
        EXPECT_TRUE (log.loadFileAsString().trimEnd().fromLastOccurrenceOf ("\n", false, false).startsWith ("quit:")) << log.loadFileAsString();
        if (c.options.contains ("--play"))
            EXPECT_FALSE (log.loadFileAsString().contains ("No audio output")) << "nothing played:\n" << log.loadFileAsString();

        // Nothing is left beside the user's files: an export that was cut off is gone, one that
        // reached its final rename is whole.
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
        {
            if (f == exported)
                EXPECT_EQ (quorvel::test::WrittenFileMeter (f).samples, mix.getNumSamples()) << "a cut-off export was kept";
            else
                EXPECT_TRUE (f == mixFile || f.getFileName().startsWith ("log-")) << "left behind: " << f.getFileName();
        }
        EXPECT_EQ (temp.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << "temporary files left behind";
        exported.deleteFile();
    }
}
#endif
