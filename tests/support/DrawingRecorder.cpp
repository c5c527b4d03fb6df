#include "support/DrawingRecorder.h"

#include <cmath>

namespace quorvel::test
{
namespace
{
    /** The scale a transform applies to areas, as a length factor (rotations and shears included). */
    float uniformScale (const juce::AffineTransform& t)
    {
        return std::sqrt (std::abs (t.getDeterminant()));
    }
} // namespace

DrawingRecorder::DrawingRecorder()
{
    stack.emplace_back();
}

std::vector<DrawingRecorder::Text> DrawingRecorder::find (const juce::String& text) const
{
    std::vector<Text> found;
    for (const auto& t : texts)
        if (t.text == text)
            found.push_back (t);
    return found;
}

void DrawingRecorder::setOrigin (juce::Point<int> o)
{
    state().transform = juce::AffineTransform::translation (o).followedBy (state().transform);
}

void DrawingRecorder::addTransform (const juce::AffineTransform& t)
{
    state().transform = t.followedBy (state().transform);
}

float DrawingRecorder::getPhysicalPixelScaleFactor()
{
    return uniformScale (state().transform);
}

juce::Rectangle<int> DrawingRecorder::getClipBounds() const
{
    // Everything is "visible": a large area in the current coordinates.
    return juce::Rectangle<float> (-1.0e5f, -1.0e5f, 2.0e5f, 2.0e5f).transformedBy (state().transform.inverted()).getSmallestIntegerContainer();
}

juce::Colour DrawingRecorder::currentColour() const
{
    if (! state().fill.isColour())
        return juce::Colours::transparentBlack;
    return state().fill.colour.withMultipliedAlpha (state().opacity);
}

void DrawingRecorder::recordFill (juce::Rectangle<float> bounds)
{
    fills.push_back ({ currentColour(), state().fill.isGradient(), bounds });
}

void DrawingRecorder::fillRectList (const juce::RectangleList<float>& list)
{
    for (const auto& r : list)
        recordFill (r.transformedBy (state().transform));
}

void DrawingRecorder::fillPath (const juce::Path& path, const juce::AffineTransform& t)
{
    recordFill (path.getBoundsTransformed (t.followedBy (state().transform)));
}

void DrawingRecorder::drawLine (const juce::Line<float>& line)
{
    const auto& t = state().transform;
    recordFill (juce::Rectangle<float> (line.getStart().transformedBy (t), line.getEnd().transformedBy (t)));
}

void DrawingRecorder::drawGlyph (int glyphNumber, const juce::AffineTransform& t)
{
    const auto& font = state().font;
    const auto toOutput = t.followedBy (state().transform);
    const auto scale = uniformScale (toOutput);
    const auto origin = juce::Point<float>().transformedBy (toOutput);

    const auto character = static_cast<juce::juce_wchar> (glyphNumber);
    const auto advance = font.getStringWidthFloat (juce::String::charToString (character)) * scale;
    const auto spaceWidth = juce::jmax (0.01f, font.getStringWidthFloat (" ") * scale);
    const auto height = font.getHeight() * scale;
    const auto colour = currentColour();
    const auto typeface = font.getTypefaceName();

    if (! texts.empty())
    {
        auto& last = texts.back();
        const auto gap = origin.x - lastGlyphEndX;
        const auto sameLine = std::abs (last.bounds.getY() + font.getAscent() * scale - origin.y) < 0.05f * height;

        if (last.colour == colour && last.typeface == typeface && std::abs (last.height - height) < 0.01f && sameLine && gap > -0.25f * height
            && gap < 4.5f * spaceWidth)
        {
            const auto spaces = gap > 0.0f ? static_cast<int> (std::lround (gap / spaceWidth)) : 0;
            last.text << juce::String::repeatedString (" ", juce::jmax (0, spaces)) << juce::String::charToString (character);
            last.bounds = last.bounds.getUnion ({ origin.x, last.bounds.getY(), advance, last.bounds.getHeight() });
            lastGlyphEndX = origin.x + advance;
            return;
        }
    }

    texts.push_back (
        { juce::String::charToString (character), colour, typeface, height, { origin.x, origin.y - font.getAscent() * scale, advance, height } });
    lastGlyphEndX = origin.x + advance;
}
} // namespace quorvel::test
