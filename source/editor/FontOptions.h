#pragma once

#include <juce_graphics/juce_graphics.h>

namespace quorvel
{
/** What a font is asked for: typeface name, style and height (JUCE's font height units).
    The window builds every font through this and makeFont, so a typeface that is not
    installed is substituted in one place. */
struct FontOptions
{
    FontOptions (juce::String typefaceName, juce::String typefaceStyle, float fontHeight)
        : name (std::move (typefaceName)),
          style (std::move (typefaceStyle)),
          height (fontHeight)
    {
    }

    FontOptions (juce::String typefaceName, float fontHeight, int styleFlags)
        : name (std::move (typefaceName)),
          style ((styleFlags & juce::Font::bold) != 0 ? "Bold" : "Regular"),
          height (fontHeight)
    {
    }

    juce::String name;
    juce::String style;
    float height;
};

/** The font for the options. When the typeface is not installed, a metrically close face that
    is (Liberation Sans for "Arial", a monospaced face for "Consolas") stands in for it; JUCE on
    Linux matches family names literally and does not consult fontconfig's substitutions. */
juce::Font makeFont (const FontOptions& options);

/** The installed family that makeFont uses for the typeface name. */
juce::String resolveTypefaceName (const juce::String& requestedName);
} // namespace quorvel
