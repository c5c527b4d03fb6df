#pragma once

#include <juce_graphics/juce_graphics.h>

namespace quorvel
{
/** The six colours of the faceplate, shared by every painted part of the window.
    Colours used in one place only are written where they are used. */
inline const juce::Colour ivory { 0xffe5d7b8u };   // lettering and highlights
inline const juce::Colour amber { 0xffe6a044u };   // accents, the pilot lamp, read-outs
inline const juce::Colour stone { 0xffa9a49bu };   // muted grey: outlines, screw metal
inline const juce::Colour ink { 0xff171414u };     // near-black fills
inline const juce::Colour shadow { 0xff000000u };  // always used with an alpha
inline const juce::Colour oxblood { 0xff651e24u }; // middle of the faceplate gradient
} // namespace quorvel
