// Writes PNG pictures of the plug-in window without a host or a display: both pages at the
// design size (900 x 600) and at the largest size (1350 x 900), plus the about panel.
//
//   quorvel-editor-snapshot [output folder]
//
// The folder defaults to editor-snapshots in the build tree.

#include "editor/QuorvelEditor.h"
#include "shell/QuorvelProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

namespace
{
juce::Image render (juce::Component& component)
{
    juce::Image image (juce::Image::RGB, component.getWidth(), component.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    component.paintEntireComponent (g, false);
    return image;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    return stream != nullptr && juce::PNGImageFormat().writeImageToStream (image, *stream);
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceGui;

    const juce::File folder = argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])
                                       : juce::File (QUORVEL_SNAPSHOT_DIR);
    if (! folder.createDirectory())
    {
        std::fprintf (stderr, "cannot create %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }

    quorvel::QuorvelProcessor processor;
    int failures = 0;

    const auto snapshot = [&] (quorvel::QuorvelEditor& editor, const juce::String& name)
    {
        editor.runTimerTick();
        const auto file = folder.getChildFile (name + ".png");
        if (writePng (render (editor), file))
            std::printf ("%s\n", file.getFullPathName().toRawUTF8());
        else
            ++failures;
    };

    for (const auto& size : { juce::Point<int> (900, 600), juce::Point<int> (1350, 900) })
    {
        quorvel::QuorvelEditor editor (processor);
        editor.setSize (size.x, size.y);
        const auto suffix = juce::String (size.x) + "x" + juce::String (size.y);

        editor.showPage (0);
        snapshot (editor, "editor-main-" + suffix);
        editor.showPage (1);
        snapshot (editor, "editor-advanced-" + suffix);

        editor.showPage (0);
        editor.getAboutButton().onClick();
        snapshot (editor, "editor-about-" + suffix);
    }

    return failures == 0 ? 0 : 1;
}
