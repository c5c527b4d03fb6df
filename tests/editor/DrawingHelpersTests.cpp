#include "editor/DrawingHelpers.h"
#include "editor/FontOptions.h"
#include "editor/Palette.h"
#include "support/ComponentRenderer.h"
#include "support/DrawingRecorder.h"

#include <gtest/gtest.h>

using namespace quorvel;
using quorvel::test::DrawingRecorder;

namespace
{
/** The thin horizontal fills of a faceplate's grain, in drawing order. */
std::vector<DrawingRecorder::Fill> grainLines (const DrawingRecorder& recorder, float panelWidth)
{
    std::vector<DrawingRecorder::Fill> lines;
    for (const auto& fill : recorder.fills)
        if (! fill.isGradient && std::abs (fill.bounds.getHeight() - 0.55f) < 0.01f && std::abs (fill.bounds.getWidth() - panelWidth) < 0.01f)
            lines.push_back (fill);
    return lines;
}

DrawingRecorder recordPanel (juce::Rectangle<float> area)
{
    DrawingRecorder recorder;
    juce::Graphics g (recorder);
    drawPanel (g, area);
    return recorder;
}
} // namespace

TEST (Faceplate, FirstGrainRowsHaveTheirFixedShadesAndAlphas)
{
    const auto recorder = recordPanel ({ 16.0f, 12.0f, 868.0f, 576.0f });
    const auto lines = grainLines (recorder, 868.0f);
    ASSERT_EQ (lines.size(), 576u);

    struct Row
    {
        juce::Colour base;
        juce::uint8 alphaByte;
    };
    const Row expected[] { { shadow, 7 }, { ivory, 5 }, { ivory, 3 }, { shadow, 6 } };

    for (size_t i = 0; i < std::size (expected); ++i)
    {
        SCOPED_TRACE ("row " + std::to_string (i));
        EXPECT_EQ (lines[i].colour, expected[i].base.withAlpha (expected[i].alphaByte));
        EXPECT_NEAR (lines[i].bounds.getCentreY(), 12.0f + static_cast<float> (i), 0.01f);
        EXPECT_NEAR (lines[i].bounds.getX(), 16.0f, 0.01f);
    }

    // The pattern does not change between repaints.
    const auto again = grainLines (recordPanel ({ 16.0f, 12.0f, 868.0f, 576.0f }), 868.0f);
    for (size_t i = 0; i < lines.size(); ++i)
        ASSERT_EQ (lines[i].colour, again[i].colour) << "row " << i;
}

TEST (Faceplate, TinyPanelsDrawNoGrainAndNoNegativeHighlight)
{
    const auto flat = recordPanel ({ 10.0f, 10.0f, 100.0f, 0.5f });
    EXPECT_TRUE (grainLines (flat, 100.0f).empty());
    EXPECT_FALSE (flat.fills.empty()); // body, edges and sheen are still drawn

    const auto narrow = recordPanel ({ 10.0f, 10.0f, 1.5f, 40.0f });
    for (const auto& fill : narrow.fills)
    {
        EXPECT_GE (fill.bounds.getWidth(), 0.0f);
        EXPECT_GE (fill.bounds.getHeight(), 0.0f);
    }
}

TEST (Screw, SlotLiesAlongTheAngle)
{
    const auto slotBounds = [] (float angle)
    {
        DrawingRecorder recorder;
        juce::Graphics g (recorder);
        drawScrew (g, { 50.0f, 40.0f }, angle);
        for (const auto& fill : recorder.fills)
            if (fill.colour == ink)
                return fill.bounds;
        return juce::Rectangle<float>();
    };

    const auto level = slotBounds (0.0f);
    EXPECT_NEAR (level.getWidth(), 9.6f, 0.05f);
    EXPECT_NEAR (level.getHeight(), 2.0f, 0.05f);
    EXPECT_NEAR (level.getCentreX(), 50.0f, 0.01f);
    EXPECT_NEAR (level.getCentreY(), 40.0f, 0.01f);

    const auto upright = slotBounds (juce::MathConstants<float>::halfPi);
    EXPECT_NEAR (upright.getWidth(), 2.0f, 0.05f);
    EXPECT_NEAR (upright.getHeight(), 9.6f, 0.05f);
}

TEST (PilotLamp, LensIsAmberInsideADarkSocket)
{
    const auto image = test::renderDrawing (40, 40, [] (juce::Graphics& g) { drawPilotLamp (g, { 20.0f, 20.0f }); });
    test::SaveRenderOnFailure keep (image, "pilot-lamp");

    const auto lens = image.getPixelAt (21, 22); // below the reflection
    EXPECT_GT (lens.getRed(), lens.getGreen());
    EXPECT_GT (lens.getGreen(), lens.getBlue());
    EXPECT_GT (lens.getRed(), 150);

    const auto socket = image.getPixelAt (14, 20); // between lens and bezel
    EXPECT_TRUE (test::coloursNear (socket, ink, 4)) << test::describe (socket);

    const auto glow = image.getPixelAt (20, 8);
    EXPECT_EQ (glow.getAlpha(), amber.withAlpha (0.045f).getAlpha());
}

TEST (Fonts, InterfaceAndDisplayFacesResolveToInstalledFaces)
{
    const auto installed = juce::Font::findAllTypefaceNames();
    const auto arial = resolveTypefaceName ("Arial");
    const auto consolas = resolveTypefaceName ("Consolas");
    EXPECT_TRUE (installed.contains (arial)) << arial;
    EXPECT_TRUE (installed.contains (consolas)) << consolas;

    // The display face is monospaced, as the read-outs expect.
    const auto mono = makeFont (FontOptions ("Consolas", "Regular", 14.0f));
    EXPECT_NEAR (mono.getStringWidthFloat ("iiii"), mono.getStringWidthFloat ("WWWW"), 0.01f);

    const auto bold = uiFont (12.0f, juce::Font::bold);
    EXPECT_TRUE (bold.isBold());
    EXPECT_FLOAT_EQ (bold.getHeight(), 12.0f);
    EXPECT_GT (bold.getStringWidthFloat ("QUORVEL"), 0.0f); // the face has glyphs
}
