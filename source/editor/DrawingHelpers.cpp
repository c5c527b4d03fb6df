#include "editor/DrawingHelpers.h"

#include "editor/FontOptions.h"
#include "editor/Palette.h"

#include <cstdint>

namespace quorvel
{
juce::Font uiFont (float height, int styleFlags)
{
    return makeFont (FontOptions ("Arial", height, styleFlags));
}

float panelGrainAlpha (int row) noexcept
{
    // A fixed hash of the row index: the grain looks random but never moves between repaints.
    const auto v = static_cast<std::uint32_t> (-68769) - 432627u * static_cast<std::uint32_t> (row);
    const auto n = static_cast<int> ((v >> 16) & 15u);
    return 0.012f + 0.001f * static_cast<float> (n);
}

void drawPanel (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    juce::ColourGradient body (juce::Colour (0xff8a3034u), x, y, juce::Colour (0xff351014u), x + w, y + h, false);
    body.addColour (0.24, oxblood.brighter (0.05f));
    body.addColour (0.68, oxblood);
    g.setGradientFill (body);
    g.fillRoundedRectangle (area, 4.0f);

    {
        juce::Graphics::ScopedSaveState state (g);

        juce::Path outline;
        outline.addRoundedRectangle (x, y, w, h, 4.0f, 4.0f, true, true, true, true);
        g.reduceClipRegion (outline);

        // Grain: one line 0.55 thick per row. A horizontal line that thick is exactly this
        // rectangle; filling it directly spares building and stroking a path for each row.
        const auto rows = static_cast<int> (h);
        for (int i = 0; i < rows; ++i)
        {
            const auto base = panelGrainRowIsDark (i) ? shadow : ivory;
            g.setColour (base.withAlpha (panelGrainAlpha (i)));
            g.fillRect (juce::Rectangle<float> (x, y + static_cast<float> (i) - 0.275f, w, 0.55f));
        }

        g.setColour (ivory.withAlpha (0.14f));
        g.drawRoundedRectangle (x + 1.0f, y + 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f), 3.0f, 0.8f);

        g.setColour (shadow.withAlpha (0.65f));
        g.drawRoundedRectangle (area, 4.0f, 1.8f);

        g.setColour (ivory.withAlpha (0.12f));
        g.drawLine (x + 4.0f, y + 2.0f, x + w - 4.0f, y + 2.0f, 1.0f);
    }
}

void drawScrew (juce::Graphics& g, juce::Point<float> c, float slotAngle)
{
    g.setColour (shadow.withAlpha (0.55f));
    g.fillEllipse (c.x - 7.5f, c.y - 6.0f, 15.0f, 15.0f);

    const juce::Rectangle<float> head (c.x - 6.5f, c.y - 6.5f, 13.0f, 13.0f);
    g.setGradientFill (juce::ColourGradient (stone.brighter (0.35f), c.x - 4.0f, c.y - 5.0f, stone.darker (0.6f), c.x + 5.0f, c.y + 6.0f, false));
    g.fillEllipse (head);

    g.setColour (shadow.withAlpha (0.75f));
    g.drawEllipse (head, 0.8f);

    juce::Path slot;
    slot.addRoundedRectangle (-4.8f, -1.0f, 9.6f, 2.0f, 0.6f);
    g.setColour (ink);
    g.fillPath (slot, juce::AffineTransform::rotation (slotAngle).translated (c.x, c.y));

    g.setColour (ivory.withAlpha (0.2f));
    g.drawEllipse (c.x - 5.7f, c.y - 5.7f, 11.4f, 11.4f, 0.6f);
}

void drawPilotLamp (juce::Graphics& g, juce::Point<float> c)
{
    g.setColour (amber.withAlpha (0.045f));
    g.fillEllipse (c.x - 13.0f, c.y - 13.0f, 26.0f, 26.0f);

    g.setColour (ink);
    g.fillEllipse (c.x - 7.0f, c.y - 7.0f, 14.0f, 14.0f);

    g.setColour (stone.darker (0.6f));
    g.drawEllipse (c.x - 6.8f, c.y - 6.8f, 13.6f, 13.6f, 1.0f);

    g.setGradientFill (juce::ColourGradient (amber.brighter (0.35f), c.x - 1.0f, c.y - 3.0f, amber.darker (0.5f), c.x + 2.0f, c.y + 4.0f, false));
    g.fillEllipse (c.x - 4.8f, c.y - 4.8f, 9.6f, 9.6f);

    g.setColour (ivory.withAlpha (0.65f));
    g.fillEllipse (c.x - 2.5f, c.y - 3.3f, 3.0f, 2.0f);
}
} // namespace quorvel
