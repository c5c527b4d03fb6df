#include "EditorTestSupport.h"

#include "editor/DrawingHelpers.h"
#include "editor/FontOptions.h"
#include "editor/StaticLayerCache.h"

#include <algorithm>

using namespace quorvel;
using namespace quorvel::test;

namespace
{
/** A layer with what the faceplate has: a gradient panel, antialiased outlines and text. */
void paintScene (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff252523u));
    drawPanel (g, { 8.0f, 6.0f, 284.0f, 188.0f });
    drawScrew (g, { 20.0f, 18.0f }, 0.4f);
    g.setColour (juce::Colours::white.withAlpha (0.6f));
    g.drawRoundedRectangle (30.5f, 60.25f, 200.0f, 50.0f, 4.0f, 0.7f);
    g.setFont (uiFont (11.5f, juce::Font::bold));
    g.drawText ("CACHED LAYER", juce::Rectangle<float> (40.0f, 70.0f, 180.0f, 20.0f), juce::Justification::centred);
}

/** The largest difference of any channel of any pixel between two images of one size. */
int largestDifference (const juce::Image& a, const juce::Image& b)
{
    int worst = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y);
            const auto q = b.getPixelAt (x, y);
            worst = std::max ({ worst, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                std::abs (p.getBlue() - q.getBlue()), std::abs (p.getAlpha() - q.getAlpha()) });
        }
    return worst;
}
} // namespace

TEST (StaticLayerCache, DrawsWhatDirectPaintingDrawsAtEachPixelScale)
{
    for (const float pixelScale : { 1.0f, 2.0f, 1.5f })
    {
        SCOPED_TRACE (pixelScale);
        const auto w = juce::roundToInt (300.0f * pixelScale);
        const auto h = juce::roundToInt (200.0f * pixelScale);
        StaticLayerCache cache;

        const auto direct = renderDrawing (w, h, [&] (juce::Graphics& g)
        {
            g.addTransform (juce::AffineTransform::scale (pixelScale));
            paintScene (g);
        });
        for (int pass = 0; pass < 2; ++pass) // the painted image, then the kept one
        {
            const auto cached = renderDrawing (w, h, [&] (juce::Graphics& g)
            {
                g.addTransform (juce::AffineTransform::scale (pixelScale));
                cache.draw (g, 300, 200, 0, paintScene);
            });
            SaveRenderOnFailure keep (cached, "cached-" + juce::String (pixelScale));
            EXPECT_EQ (largestDifference (direct, cached), 0);
        }
        EXPECT_EQ (cache.getRebuildCount(), 1);
    }
}

TEST (StaticLayerCache, PaintsAgainOnlyWhenSizeScaleOrVariantChange)
{
    StaticLayerCache cache;
    int painted = 0;
    const auto layer = [&painted] (juce::Graphics& g) { ++painted; g.fillAll (juce::Colours::black); };
    const auto drawAt = [&] (int width, int height, float scale, int variant)
    {
        renderDrawing (juce::roundToInt (width * scale), juce::roundToInt (height * scale), [&] (juce::Graphics& g)
        {
            g.addTransform (juce::AffineTransform::scale (scale));
            cache.draw (g, width, height, variant, layer);
        });
    };

    struct Step { int width, height; float scale; int variant; int paintedAfter; };
    const Step steps[] {
        { 300, 200, 1.0f, 0, 1 },
        { 300, 200, 1.0f, 0, 1 }, // unchanged: the image is reused
        { 300, 200, 1.0f, 1, 2 }, // another page
        { 300, 200, 1.0f, 1, 2 },
        { 450, 300, 1.0f, 1, 3 }, // resized
        { 450, 300, 2.0f, 1, 4 }, // moved to a denser display
        { 450, 300, 2.0f, 1, 4 },
    };
    for (const auto& step : steps)
    {
        drawAt (step.width, step.height, step.scale, step.variant);
        EXPECT_EQ (painted, step.paintedAfter) << step.width << "x" << step.height << " @" << step.scale << " variant " << step.variant;
    }

    cache.invalidate();
    drawAt (450, 300, 2.0f, 1);
    EXPECT_EQ (painted, 5);
}

TEST (StaticLayerCache, RecordingContextsSeeEveryDrawingOperation)
{
    StaticLayerCache cache;
    for (int pass = 0; pass < 2; ++pass)
    {
        DrawingRecorder recorder;
        juce::Graphics g (recorder);
        cache.draw (g, 300, 200, 0, paintScene);
        EXPECT_TRUE (recorder.contains ("CACHED LAYER"));
    }
    EXPECT_EQ (cache.getRebuildCount(), 0);
}

class EditorFaceplateLayer : public EditorFixture {};

// A kept faceplate image must never outlive the page or size it was painted for.
TEST_F (EditorFaceplateLayer, WindowAfterPageChangeOrResizeLooksLikeAFreshWindow)
{
    struct Case
    {
        const char* name;
        std::function<void (QuorvelEditor&)> change;
    };
    const Case cases[] {
        { "advanced-page", [] (QuorvelEditor& e) { e.showPage (1); } },
        { "advanced-then-main", [] (QuorvelEditor& e) { e.showPage (1); e.showPage (0); } },
        { "resized-1350x900", [] (QuorvelEditor& e) { e.setSize (1350, 900); } },
        { "resized-advanced-1200x800", [] (QuorvelEditor& e) { e.setSize (1200, 800); e.showPage (1); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        QuorvelProcessor usedProcessor;
        QuorvelEditor used (usedProcessor);
        renderComponent (used); // paints and keeps the faceplate at 900 x 600, page MAIN
        c.change (used);
        const auto afterChange = renderComponent (used);

        QuorvelProcessor freshProcessor;
        QuorvelEditor fresh (freshProcessor);
        c.change (fresh);
        const auto expected = renderComponent (fresh);

        SaveRenderOnFailure keep (afterChange, c.name);
        ASSERT_EQ (afterChange.getBounds(), expected.getBounds());
        EXPECT_EQ (largestDifference (afterChange, expected), 0);
    }
}

TEST_F (EditorFaceplateLayer, LiveReadoutsChangeOverTheKeptFaceplate)
{
    const auto before = renderComponent (*editor);
    ASSERT_EQ (editor->getFaceplateLayer().getRebuildCount(), 1);

    for (int block = 0; block < 16; ++block)
        prepareAndProcessBlock();
    editor->runTimerTick();
    const auto after = renderComponent (*editor);
    SaveRenderOnFailure keep (after, "after-audio");

    // The readout row of the meter panel now shows measured values instead of "--".
    const auto readouts = designToPixels ({ 528.0f, 452.0f, 328.0f, 26.0f }, editor->getLayoutScale(),
                                          editor->getLayoutOffset().x, editor->getLayoutOffset().y);
    EXPECT_GT (largestDifference (before.getClippedImage (readouts), after.getClippedImage (readouts)), 64);
    EXPECT_EQ (editor->getFaceplateLayer().getRebuildCount(), 1);
}
