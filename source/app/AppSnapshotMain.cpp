// quorvel-app-snapshot: writes PNG pictures of the app's window, drawn without a display or an
// audio device: empty, with the demo mix open, after ANALYZE (the whole master on target) and while
// exporting; or only the app's icon, for the packages.
//
//   quorvel-app-snapshot [output folder]
//   quorvel-app-snapshot --icon FILE.png [SIZE]
//
// The folder defaults to editor-snapshots in the build tree (beside the plug-in window's pictures).

#include "app/AppIcon.h"
#include "app/AppMainComponent.h"
#include "offline/DemoMix.h"
#include "editor/ComponentSnapshot.h"
#include "editor/QuorvelEditor.h"

#include <cstdio>
#include <functional>

namespace
{
// The demo mix written as a 24-bit WAV, for the app to open as a user's file.
juce::File writeDemoMix()
{
    const auto mixFile = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quorvel-demo-mix.wav");
    const auto demo = quorvel::offline::makeDemoMix (48000.0, 60.0);
    mixFile.deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (new juce::FileOutputStream (mixFile), 48000.0, 2, 24, {}, 0));
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (demo, 0, demo.getNumSamples());
    return mixFile;
}

// The app's window drawn without a display, for a session with no audio device: empty, with the
// demo open, after ANALYZE (the whole master measured) and while exporting. Returns the pictures
// that could not be written.
int appPictures (const juce::File& folder)
{
    quorvel::app::MasteringSession session (
        [] (quorvel::QuorvelProcessor& p) -> juce::AudioProcessorEditor* { return new quorvel::QuorvelEditor (p); }, false, nullptr);
    quorvel::app::AppMainComponent main (session);
    int failures = 0;
    const auto step = [&] (const std::function<bool()>& done)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 120000;
        while (! done() && juce::Time::getMillisecondCounter() < deadline)
        {
            session.update();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }
    };
    const auto picture = [&] (const juce::String& name)
    {
        main.getFilePanel().refresh();
        if (auto* editor = dynamic_cast<quorvel::QuorvelEditor*> (main.getPluginWindow()))
            editor->runTimerTick();
        const auto file = folder.getChildFile (name + ".png");
        if (quorvel::writePngFile (quorvel::renderComponent (main), file))
            std::printf ("%s\n", file.getFullPathName().toRawUTF8());
        else
            ++failures;
    };

    picture ("app-empty");

    const auto mixFile = writeDemoMix();
    main.openMix (mixFile);
    session.getPlayback().seek (48000 * 21);
    picture ("app-loaded");

    if (auto* editor = dynamic_cast<quorvel::QuorvelEditor*> (main.getPluginWindow()))
        editor->getAnalyzeButton().onClick();
    step ([&] { return session.getProcessor().getAnalysisState() == (int) quorvel::AnalysisState::ready; });
    step ([&] { return session.hasLoudnessOutcome(); });
    picture ("app-analysed");

    const auto exported = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quorvel-demo-export.wav");
    juce::String why;
    if (session.startExport (exported, {}, true, why))
    {
        step ([&] { return session.getExportJob() == nullptr || session.getExportJob()->getProgress() > 0.3; });
        picture ("app-exporting");
        session.cancelExport();
        step ([&] { return session.getExportJob() == nullptr; });
    }
    else
        ++failures;
    mixFile.deleteFile();
    return failures;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceGui;
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    if (argc > 2 && juce::String (argv[1]) == "--icon")
    {
        const int size = argc > 3 ? juce::jlimit (16, 1024, juce::String (argv[3]).getIntValue()) : 256;
        return quorvel::writePngFile (quorvel::app::drawAppIcon (size), cwd.getChildFile (argv[2])) ? 0 : 1;
    }

    const juce::File folder = argc > 1 ? cwd.getChildFile (argv[1]) : juce::File (QUORVEL_SNAPSHOT_DIR);
    if (! folder.createDirectory())
    {
        std::fprintf (stderr, "cannot create %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }
    return appPictures (folder) == 0 ? 0 : 1;
}
