#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorvel
{
/** A component drawn into an image at its own size, without a display (the snapshot programs). */
juce::Image renderComponent (juce::Component& component);

/** Writes an image as a PNG file, replacing one that is there; false when it cannot. */
bool writePngFile (const juce::Image& image, const juce::File& file);
} // namespace quorvel
