#pragma once

#include <juce_graphics/juce_graphics.h>

namespace quorvel::app
{
/** The app's icon at any size: a knob on the faceplate's colour, its pointer and pilot lamp in
    amber. The window shows it; the packages install it. */
juce::Image drawAppIcon (int size);
} // namespace quorvel::app
