#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace quorvel::test
{
/** A graphics context that draws nothing and records what is drawn: the texts as runs of glyphs
    with their colour, typeface and position, and every fill with its colour and bounds, all in
    the coordinates of the context's owner (after every transform and origin change).

    Glyphs drawn one after another on the same baseline in the same colour and font are joined
    into one text (kerned pairs included); gaps the width of spaces become spaces again. */
class DrawingRecorder : public juce::LowLevelGraphicsContext
{
public:
    struct Text
    {
        juce::String text;
        juce::Colour colour;
        juce::String typeface;
        float height = 0;              // font height in output units
        juce::Rectangle<float> bounds; // from the first glyph's origin to the last glyph's end, ascent to descent
    };

    struct Fill
    {
        juce::Colour colour; // the fill colour with the opacity applied; transparent for gradients
        bool isGradient = false;
        juce::Rectangle<float> bounds;
    };

    DrawingRecorder();

    std::vector<Text> texts;
    std::vector<Fill> fills;

    /** The texts whose string equals text. */
    std::vector<Text> find (const juce::String& text) const;
    /** True if some text equals text. */
    bool contains (const juce::String& text) const { return ! find (text).empty(); }

    //==============================================================================
    bool isVectorDevice() const override { return false; }
    void setOrigin (juce::Point<int> o) override;
    void addTransform (const juce::AffineTransform& t) override;
    float getPhysicalPixelScaleFactor() override;
    bool clipToRectangle (const juce::Rectangle<int>&) override { return true; }
    bool clipToRectangleList (const juce::RectangleList<int>&) override { return true; }
    void excludeClipRectangle (const juce::Rectangle<int>&) override {}
    void clipToPath (const juce::Path&, const juce::AffineTransform&) override {}
    void clipToImageAlpha (const juce::Image&, const juce::AffineTransform&) override {}
    bool clipRegionIntersects (const juce::Rectangle<int>&) override { return true; }
    juce::Rectangle<int> getClipBounds() const override;
    bool isClipEmpty() const override { return false; }
    void saveState() override { stack.push_back (stack.back()); }
    void restoreState() override
    {
        if (stack.size() > 1)
            stack.pop_back();
    }
    void beginTransparencyLayer (float) override { saveState(); }
    void endTransparencyLayer() override { restoreState(); }
    void setFill (const juce::FillType& f) override { stack.back().fill = f; }
    void setOpacity (float o) override { stack.back().opacity = o; }
    void setInterpolationQuality (juce::Graphics::ResamplingQuality) override {}
    void fillRect (const juce::Rectangle<int>& r, bool) override { recordFill (r.toFloat().transformedBy (state().transform)); }
    void fillRect (const juce::Rectangle<float>& r) override { recordFill (r.transformedBy (state().transform)); }
    void fillRectList (const juce::RectangleList<float>& list) override;
    void fillPath (const juce::Path& path, const juce::AffineTransform& t) override;
    void drawImage (const juce::Image&, const juce::AffineTransform&) override {}
    void drawLine (const juce::Line<float>& line) override;
    void setFont (const juce::Font& f) override { stack.back().font = f; }
    const juce::Font& getFont() override { return stack.back().font; }
    void drawGlyph (int glyphNumber, const juce::AffineTransform& t) override;

private:
    struct State
    {
        juce::AffineTransform transform;
        juce::FillType fill;
        float opacity = 1.0f;
        juce::Font font;
    };

    State& state() { return stack.back(); }
    const State& state() const { return stack.back(); }
    juce::Colour currentColour() const;
    void recordFill (juce::Rectangle<float> bounds);

    std::vector<State> stack;
    float lastGlyphEndX = 0;
};
} // namespace quorvel::test
