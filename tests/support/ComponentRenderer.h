#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorvel::test
{
/** Paints a component and its children with JUCE's software renderer into a new ARGB image of
    the component's size. Needs no display: the component is never put on the desktop. */
juce::Image renderComponent (juce::Component& component);

/** Paints with a caller's drawing function into a new, cleared ARGB image. */
juce::Image renderDrawing (int width, int height, const std::function<void (juce::Graphics&)>& draw);

/** Where rendered images of failing cases go: "render-failures" beside the test program. */
juce::File renderFailureDirectory();

/** Writes the image as <name>.png into the folder (created when missing); returns the file. */
juce::File writePng (const juce::Image& image, const juce::String& name, const juce::File& folder);

/** Keeps an image for the current test and writes it as a PNG for a person to look at if the
    test has failed by the time this goes out of scope. */
class SaveRenderOnFailure
{
public:
    SaveRenderOnFailure (juce::Image imageToKeep, juce::String caseName);
    ~SaveRenderOnFailure();

    SaveRenderOnFailure (const SaveRenderOnFailure&) = delete;
    SaveRenderOnFailure& operator= (const SaveRenderOnFailure&) = delete;

private:
    juce::Image image;
    juce::String name;
};

/** The colour of one pixel, for messages: "ffrrggbb". */
inline juce::String describe (juce::Colour c)
{
    return c.toDisplayString (true);
}

/** True when every channel of a and b (alpha included) differs by at most tolerance. */
bool coloursNear (juce::Colour a, juce::Colour b, int tolerance);
} // namespace quorvel::test
