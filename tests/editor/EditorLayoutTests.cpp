#include "EditorTestSupport.h"

using namespace quorvel;
using namespace quorvel::test;

namespace
{
struct Placement
{
    const char* what;
    std::function<juce::Component&(QuorvelEditor&)> component;
    juce::Rectangle<float> design;
};

std::vector<Placement> designPlacements()
{
    std::vector<Placement> placements {
        { "ANALYZE", [] (QuorvelEditor& e) -> juce::Component& { return e.getAnalyzeButton(); }, { 52, 107, 130, 33 } },
        { "MAIN", [] (QuorvelEditor& e) -> juce::Component& { return e.getMainPageButton(); }, { 40, 173, 85, 26 } },
        { "ADVANCED", [] (QuorvelEditor& e) -> juce::Component& { return e.getAdvancedPageButton(); }, { 133, 173, 108, 26 } },
        { "GAIN MATCH", [] (QuorvelEditor& e) -> juce::Component& { return e.getGainMatchSwitch(); }, { 633, 173, 120, 26 } },
        { "BYPASS", [] (QuorvelEditor& e) -> juce::Component& { return e.getBypassSwitch(); }, { 761, 173, 99, 26 } },
        { "RESET", [] (QuorvelEditor& e) -> juce::Component& { return e.getResetButton(); }, { 807, 509, 44, 25 } },
        { "ABOUT", [] (QuorvelEditor& e) -> juce::Component& { return e.getAboutButton(); }, { 37, 556, 68, 23 } },
        { "DONATE", [] (QuorvelEditor& e) -> juce::Component& { return *e.getDonationLink(); }, { 112, 556, 79, 23 } },
    };

    for (int j = 0; j < 3; ++j)
        placements.push_back ({ "character button",
                                [j] (QuorvelEditor& e) -> juce::Component& { return e.getCharacterButton (j); },
                                { 618.0f + 77.0f * (float) j, 116, 74, 25 } });

    for (int i = 0; i < QuorvelEditor::numKnobs; ++i)
        placements.push_back (
            { "knob", [i] (QuorvelEditor& e) -> juce::Component& { return e.getKnob (i); }, { 48.0f + 137.0f * (float) (i % 6), 235, 114, 139 } });
    return placements;
}
} // namespace

class EditorLayout : public EditorFixture
{
};

TEST_F (EditorLayout, EveryControlSitsAtItsScaledDesignRectangle)
{
    struct Size
    {
        int width, height;
        float scale, offsetX, offsetY;
    };
    const Size sizes[] { { 900, 600, 1.0f, 0.0f, 0.0f },
                         { 1350, 900, 1.5f, 0.0f, 0.0f },
                         { 1000, 600, 1.0f, 50.0f, 0.0f },  // forced wider by the host: side margins
                         { 810, 600, 0.9f, 0.0f, 30.0f } }; // forced taller: margins above and below

    for (const auto& size : sizes)
    {
        SCOPED_TRACE (juce::String (size.width) + "x" + juce::String (size.height));
        editor->setSize (size.width, size.height);
        EXPECT_FLOAT_EQ (editor->getLayoutScale(), size.scale);
        EXPECT_FLOAT_EQ (editor->getLayoutOffset().x, size.offsetX);
        EXPECT_FLOAT_EQ (editor->getLayoutOffset().y, size.offsetY);

        for (const auto& p : designPlacements())
            EXPECT_EQ (p.component (*editor).getBounds(), designToPixels (p.design, size.scale, size.offsetX, size.offsetY))
                << p.what << " at " << p.design.toString();
    }
}

TEST_F (EditorLayout, HalfPixelsRoundToEven)
{
    editor->setSize (1350, 900);
    // Knob 0: (48, 235, 114, 139) * 1.5 = (72, 352.5, 171, 208.5); knob 1 starts at 277.5.
    EXPECT_EQ (editor->getKnob (0).getBounds(), juce::Rectangle<int> (72, 352, 171, 208));
    EXPECT_EQ (editor->getKnob (1).getX(), 278);
    // ABOUT: (37, 556, 68, 23) * 1.5 = (55.5, 834, 102, 34.5).
    EXPECT_EQ (editor->getAboutButton().getBounds(), juce::Rectangle<int> (56, 834, 102, 34));
}

TEST_F (EditorLayout, OpensAt900By600AndResizesAtThreeToTwoWithinLimits)
{
    EXPECT_EQ (editor->getWidth(), 900);
    EXPECT_EQ (editor->getHeight(), 600);
    EXPECT_TRUE (editor->isResizable());

    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 1.5);
    EXPECT_EQ (constrainer->getMinimumWidth(), 810);
    EXPECT_EQ (constrainer->getMinimumHeight(), 540);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1350);
    EXPECT_EQ (constrainer->getMaximumHeight(), 900);

    // A drag of the corner handle is held to the limits and the ratio.
    editor->setBoundsConstrained ({ 0, 0, 2000, 1000 });
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 1350, 900));
    editor->setBoundsConstrained ({ 0, 0, 500, 500 });
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 810, 540));
}

TEST_F (EditorLayout, MarginsAroundAForcedSizeAreTheBackgroundColour)
{
    editor->setSize (1000, 600);
    const auto image = renderComponent (*editor);
    SaveRenderOnFailure keep (image, "forced-1000x600");

    const juce::Colour background (0xff252523u);
    for (const auto& p : { juce::Point<int> (0, 0), juce::Point<int> (10, 300), juce::Point<int> (49, 599), juce::Point<int> (950, 0),
                           juce::Point<int> (990, 300), juce::Point<int> (999, 500) })
        EXPECT_EQ (image.getPixelAt (p.x, p.y), background) << p.toString();

    // The faceplate starts 16 units in, after the 50-pixel margin.
    EXPECT_NE (image.getPixelAt (70, 300), background);
}

TEST_F (EditorLayout, ValueBoxesScaleWithTheWindowAndCarryTheKnobsTooltip)
{
    const auto valueBox = [] (juce::Slider& knob) -> juce::Label*
    {
        for (auto* child : knob.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label;
        return nullptr;
    };
    const auto textHeight = [&] (juce::Label& box)
    {
        DrawingRecorder recorder;
        juce::Graphics g (recorder);
        box.paintEntireComponent (g, false);
        return recorder.texts.empty() ? 0.0f : recorder.texts.front().height;
    };

    editor->setSize (900, 600);
    auto* box = valueBox (editor->getKnob (0));
    ASSERT_NE (box, nullptr);
    const float designTextHeight = textHeight (*box);
    ASSERT_GT (designTextHeight, 8.0f);

    for (const float scale : { 1.0f, 1.25f, 1.5f, 0.9f })
    {
        SCOPED_TRACE (scale);
        editor->setSize (juce::roundToInt (900.0f * scale), juce::roundToInt (600.0f * scale));
        for (int i = 0; i < QuorvelEditor::numKnobs; ++i)
        {
            auto& knob = editor->getKnob (i);
            box = valueBox (knob);
            ASSERT_NE (box, nullptr);
            EXPECT_NEAR (box->getWidth(), 96.0f * scale, 1.0f) << i;
            EXPECT_NEAR (box->getHeight(), 22.0f * scale, 1.0f) << i;
            EXPECT_EQ (box->getBottom(), knob.getHeight()) << i;
            EXPECT_NEAR (box->getBounds().getCentreX(), knob.getWidth() / 2, 1) << i;
            EXPECT_EQ (box->getTooltip(), knob.getTooltip()) << i;
        }
        // The text grows with the box, and never gets smaller than 11 pixels.
        EXPECT_NEAR (textHeight (*valueBox (editor->getKnob (0))), std::max (11.0f, designTextHeight * scale), 0.06f * scale * designTextHeight);
    }
}
