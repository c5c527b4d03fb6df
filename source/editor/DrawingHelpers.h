#pragma once

#include <juce_graphics/juce_graphics.h>

namespace quorvel
{
/** The interface font: "Arial" at the height, with style flags 0 (plain) or 1 (bold). */
juce::Font uiFont (float height, int styleFlags);

/** The burgundy faceplate with its fixed horizontal grain, edges and top sheen. */
void drawPanel (juce::Graphics& g, juce::Rectangle<float> area);

/** One slotted screw head centred on centre, the slot turned clockwise by slotAngle radians. */
void drawScrew (juce::Graphics& g, juce::Point<float> centre, float slotAngle);

/** The amber pilot lamp centred on centre; always lit. */
void drawPilotLamp (juce::Graphics& g, juce::Point<float> centre);

/** The alpha of grain row i of a faceplate, and whether that row is a dark line. */
float panelGrainAlpha (int row) noexcept;
inline bool panelGrainRowIsDark (int row) noexcept
{
    return row % 3 == 0;
}
} // namespace quorvel
