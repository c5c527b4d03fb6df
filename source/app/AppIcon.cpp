#include "app/AppIcon.h"

#include "editor/Palette.h"

namespace quorvel::app
{
juce::Image drawAppIcon (int size)
{
    juce::Image icon (juce::Image::ARGB, size, size, true);
    juce::Graphics g (icon);
    const auto s = (float) size;
    const auto plate = juce::Rectangle<float> (s, s).reduced (s * 0.03f);

    g.setGradientFill (juce::ColourGradient (oxblood.brighter (0.25f), plate.getTopLeft(), oxblood.darker (0.5f), plate.getBottomRight(), false));
    g.fillRoundedRectangle (plate, s * 0.16f);

    const auto centre = juce::Point<float> (s * 0.5f, s * 0.53f);
    g.setColour (ink);
    g.fillEllipse (juce::Rectangle<float> (s * 0.72f, s * 0.72f).withCentre (centre));
    g.setGradientFill (juce::ColourGradient (ivory, centre.translated (-s * 0.15f, -s * 0.15f), stone, centre.translated (s * 0.2f, s * 0.2f), true));
    g.fillEllipse (juce::Rectangle<float> (s * 0.56f, s * 0.56f).withCentre (centre));

    g.setColour (amber);
    const auto tip = centre.getPointOnCircumference (s * 0.25f, juce::MathConstants<float>::pi * 0.25f);
    g.drawLine ({ centre, tip }, s * 0.055f);
    g.fillEllipse (juce::Rectangle<float> (s * 0.09f, s * 0.09f).withCentre ({ s * 0.82f, s * 0.15f }));
    return icon;
}
} // namespace quorvel::app
