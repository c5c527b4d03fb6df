// Writes PNG pictures of the plug-in window without a host or a display: both pages at the
// design size (900 x 600) and at the largest size (1350 x 900), plus the about panel, and the
// window while it listens (its controls locked, also at the largest size), when the master is
// ready (MATCH locked), once MATCH can act, after a MATCH and after a cancel, with the meters and
// the spectrum fed by the demo mix. (The app's window: quorvel-app-snapshot, source/app.)
//
//   quorvel-editor-snapshot [output folder]
//
// The folder defaults to editor-snapshots in the build tree.

#include "offline/DemoMix.h"
#include "editor/ComponentSnapshot.h"
#include "editor/QuorvelEditor.h"
#include "shell/QuorvelProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

namespace
{
// Writes one picture of a window after its next timer tick; counts what could not be written.
class Pictures
{
public:
    explicit Pictures (juce::File f)
        : folder (std::move (f))
    {
    }

    void take (quorvel::QuorvelEditor& editor, const juce::String& name)
    {
        editor.runTimerTick();
        const auto file = folder.getChildFile (name + ".png");
        if (quorvel::writePngFile (quorvel::renderComponent (editor), file))
            std::printf ("%s\n", file.getFullPathName().toRawUTF8());
        else
            ++failures;
    }

    int failures = 0;

private:
    juce::File folder;
};

// Both pages and the about panel, at the design size and at the largest.
void pagesAtBothSizes (Pictures& pictures)
{
    quorvel::QuorvelProcessor processor;
    for (const auto& size : { juce::Point<int> (900, 600), juce::Point<int> (1350, 900) })
    {
        quorvel::QuorvelEditor editor (processor);
        editor.setSize (size.x, size.y);
        const auto suffix = juce::String (size.x) + "x" + juce::String (size.y);

        editor.showPage (0);
        pictures.take (editor, "editor-main-" + suffix);
        editor.showPage (1);
        pictures.take (editor, "editor-advanced-" + suffix);

        editor.showPage (0);
        editor.getAboutButton().onClick();
        pictures.take (editor, "editor-about-" + suffix);
    }
}

// The analysis workflow with audio running: a prepared processor fed with the demo mix, the window
// listening, ready, with MATCH enabled, after a MATCH and after a cancel.
void analysisWorkflow (Pictures& pictures)
{
    quorvel::QuorvelProcessor live;
    live.prepareToPlay (48000.0, 512);
    quorvel::QuorvelEditor editor (live);
    editor.setSize (900, 600);
    // The window's time runs with the audio played, so the pictures do not depend on how long
    // the analysis thread takes on this machine.
    double audioMs = 0.0;
    editor.setClock ([&audioMs] { return audioMs; });

    const auto demo = quorvel::offline::makeDemoMix (48000.0, 60.0);
    int position = 0;
    const auto play = [&] (int blocks)
    {
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b, position += 512)
        {
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, demo, ch, position % (demo.getNumSamples() - 512), 512);
            live.processBlock (block, midi);
            audioMs += 512.0 / 48.0;
            if (b % 3 == 0)
                editor.runTimerTick(); // about one tick per 33 ms of audio
        }
    };

    play (940); // 10 s of music
    editor.getAnalyzeButton().onClick();
    play (900);
    pictures.take (editor, "editor-listening-900x600");
    editor.setSize (1350, 900); // the locked controls at the largest size
    pictures.take (editor, "editor-listening-1350x900");
    editor.setSize (900, 600);

    play (1000);
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while (live.getAnalysisState() != (int) quorvel::AnalysisState::ready && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    play (300);
    pictures.take (editor, "editor-ready-900x600"); // MATCH still locked: under ten seconds measured

    play (1000); // the pass goes on past ten seconds of the master
    pictures.take (editor, "editor-match-enabled-900x600");
    editor.getMatchButton().onClick();
    play (30);
    pictures.take (editor, "editor-matched-900x600");

    editor.getAnalyzeButton().onClick();
    play (200);
    editor.getAnalyzeButton().onClick();
    play (30);
    pictures.take (editor, "editor-cancelled-900x600");
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceGui;

    const juce::File folder = argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]) : juce::File (QUORVEL_SNAPSHOT_DIR);
    if (! folder.createDirectory())
    {
        std::fprintf (stderr, "cannot create %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }

    Pictures pictures (folder);
    pagesAtBothSizes (pictures);
    analysisWorkflow (pictures);
    return pictures.failures == 0 ? 0 : 1;
}
