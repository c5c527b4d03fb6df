// The app on a display (these run under a virtual display of their own): its window in this
// process, driven as a user drives it, and the real program started with a mix on its command line.

#include "AppWindow.h"
#include "editor/QuorvelEditor.h"
#include "support/ProcessorHarness.h"
#include "tools/MusicFixtures.h"
#include "tools/ToolTestSupport.h"

#include "support/IgnoredXErrors.h"

#include <gtest/gtest.h>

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
    MasteringSession session ([] (quorvel::QuorvelProcessor& p) -> juce::AudioProcessorEditor* { return new quorvel::QuorvelEditor (p); },
                              false, nullptr);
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
    ASSERT_TRUE (quorvel::test::pumpMessagesUntil (
        [&] { return session.getProcessor().getAnalysisState() == (int) quorvel::AnalysisState::ready; }, 60000));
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
    quorvel::tools::DeliveryFormat format;
    format.samples = quorvel::tools::DeliveryFormat::Samples::int16;
    format.dither = quorvel::tools::DeliveryFormat::Dither::flat;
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
#endif
