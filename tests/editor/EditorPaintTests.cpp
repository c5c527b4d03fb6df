#include "EditorTestSupport.h"

#include "editor/Palette.h"

using namespace quorvel;
using namespace quorvel::test;

namespace
{
struct ExpectedText
{
    const char* text;
    juce::Rectangle<float> box; // design units
    juce::Justification justification;
    juce::Colour colour;
    float height;
};

/** Checks that a text was drawn once, in its colour and size, placed in its box as justified. */
void expectText (const DrawingRecorder& recorder, const ExpectedText& e, float scale, juce::Point<float> offset)
{
    SCOPED_TRACE (e.text);
    const auto box = e.box.withPosition (e.box.getPosition() * scale + offset).withSize (e.box.getWidth() * scale, e.box.getHeight() * scale);

    // A text may stand in more than one place (INPUT is a knob and a spectrum legend): take the
    // one drawn in this box.
    std::vector<DrawingRecorder::Text> found;
    for (const auto& t : recorder.find (e.text))
        if (box.expanded (2.0f * scale).intersects (t.bounds))
            found.push_back (t);
    ASSERT_EQ (found.size(), 1u);
    const auto& t = found[0];
    EXPECT_EQ (t.colour, e.colour);
    EXPECT_NEAR (t.height, e.height * scale, 1.0e-3f);

    EXPECT_NEAR (t.bounds.getCentreY(), box.getCentreY(), 1.0f * scale);
    if (e.justification.testFlags (juce::Justification::left))
        EXPECT_NEAR (t.bounds.getX(), box.getX(), 1.0f * scale);
    else if (e.justification.testFlags (juce::Justification::right))
        EXPECT_NEAR (t.bounds.getRight(), box.getRight(), 1.5f * scale);
    else
        EXPECT_NEAR (t.bounds.getCentreX(), box.getCentreX(), 1.5f * scale);
}

const auto left = juce::Justification (juce::Justification::centredLeft);
const auto centred = juce::Justification (juce::Justification::centred);
const auto right = juce::Justification (juce::Justification::centredRight);
} // namespace

class EditorPaint : public EditorFixture
{
};

TEST_F (EditorPaint, FaceplateTextsAreDrawnInPlaceWithTheirFontsAndColours)
{
    const std::vector<ExpectedText> texts {
        { "QUORVEL", { 40, 30, 700, 32 }, left, ivory, 26.0f },
        { "AUTOMATIC MASTERING  /  YOUR FINAL TOUCH", { 41, 64, 650, 15 }, left, ivory.withAlpha (0.66f), 10.5f },
        { "CHARACTER", { 622, 99, 225, 15 }, centred, ivory.withAlpha (0.6f), 9.0f },
        { "ANALYZE FOR CALIBRATED LOUDNESS. TURN GAIN MATCH OFF BEFORE EXPORT.", { 40, 400, 820, 15 }, centred, ivory.withAlpha (0.6f), 9.0f },
        { "DOUBLE-CLICK A KNOB TO RESTORE ITS DEFAULT", { 220, 560, 445, 16 }, centred, ivory.withAlpha (0.5f), 9.0f },
        { "VERSION " JucePlugin_VersionString, { 704, 560, 153, 16 }, right, ivory.withAlpha (0.5f), 9.0f },
        { "INPUT", { 40, 219, 130, 18 }, centred, ivory, 12.0f },
        { "INPUT TRIM", { 40, 379, 130, 13 }, centred, ivory.withAlpha (0.58f), 8.5f },
        { "LOUDNESS", { 588, 219, 130, 18 }, centred, ivory, 12.0f },
        { "TARGET LUFS", { 588, 379, 130, 13 }, centred, ivory.withAlpha (0.58f), 8.5f },
        { "CEILING", { 725, 219, 130, 18 }, centred, ivory, 12.0f },
        { "OUTPUT dBTP", { 725, 379, 130, 13 }, centred, ivory.withAlpha (0.58f), 8.5f },
    };

    for (const auto& size : { juce::Point<int> (900, 600), juce::Point<int> (1350, 900), juce::Point<int> (1000, 600) })
    {
        SCOPED_TRACE (size.toString());
        editor->setSize (size.x, size.y);
        const auto recorder = recordPaint();
        for (const auto& e : texts)
            expectText (recorder, e, editor->getLayoutScale(), editor->getLayoutOffset());
    }
}

TEST_F (EditorPaint, KnobNamesCaptionsAndFootnoteFollowThePage)
{
    const std::vector<juce::String> mainTexts { "INPUT",
                                                "AMOUNT",
                                                "DYNAMICS",
                                                "WIDTH",
                                                "LOUDNESS",
                                                "CEILING",
                                                "INPUT TRIM",
                                                "TONE / DYNAMICS MIX",
                                                "GLUE COMPRESSION",
                                                "STEREO IMAGE",
                                                "TARGET LUFS",
                                                "OUTPUT dBTP",
                                                "ANALYZE FOR CALIBRATED LOUDNESS. TURN GAIN MATCH OFF BEFORE EXPORT." };
    const std::vector<juce::String> advancedTexts { "BASS",
                                                    "MIDS",
                                                    "TREBLE",
                                                    "PRESENCE",
                                                    "DE-ESSER",
                                                    "HIGH PASS",
                                                    "110 Hz / LOW SHELF",
                                                    "650 Hz / BROAD BELL",
                                                    "8.5 kHz / HIGH SHELF",
                                                    "3.2 kHz / BROAD BELL",
                                                    "DYNAMIC HIGH CONTROL",
                                                    "SUBSONIC FILTER",
                                                    "EQ AND DYNAMICS ARE BLENDED BY AMOUNT. LOUDNESS AND CEILING STAY ACTIVE." };

    const auto check = [this] (const std::vector<juce::String>& shown, const std::vector<juce::String>& hidden)
    {
        // Only the knob cells and the footnote above the meters change with the page.
        const auto recorder = recordPaint();
        const auto inKnobArea = [&recorder] (const juce::String& text)
        {
            for (const auto& t : recorder.find (text))
                if (t.bounds.getY() < 420.0f)
                    return true;
            return false;
        };
        for (const auto& text : shown)
            EXPECT_TRUE (inKnobArea (text)) << text;
        for (const auto& text : hidden)
            EXPECT_FALSE (inKnobArea (text)) << text;
    };

    check (mainTexts, advancedTexts);
    editor->showPage (1);
    check (advancedTexts, mainTexts);

    // Names and captions sit in the six cells, left to right.
    const auto recorder = recordPaint();
    const char* names[] { "BASS", "MIDS", "TREBLE", "PRESENCE", "DE-ESSER", "HIGH PASS" };
    for (int h = 0; h < 6; ++h)
    {
        const auto found = recorder.find (names[h]);
        ASSERT_EQ (found.size(), 1u) << names[h];
        EXPECT_NEAR (found[0].bounds.getCentreX(), 105.0f + 137.0f * (float) h, 1.5f) << names[h];
    }
}

TEST_F (EditorPaint, KnobsShowRangeMarksAndValueTexts)
{
    const auto recorder = recordPaint();
    for (const auto* mark : { "-20", "-13", "-6", "75", "150", "-18", "18" })
        EXPECT_TRUE (recorder.contains (mark)) << mark;

    for (const auto* value : { "0.0 dB", "100.0 %", "25.0 %", "-14.0 LUFS", "-1.0 dBTP" })
        EXPECT_FALSE (recorder.find (value).empty()) << value;

    editor->showPage (1);
    const auto advanced = recordPaint();
    for (const auto* text : { "20 Hz", "80", "50", "0.0 %" })
        EXPECT_TRUE (advanced.contains (text)) << text;
}

TEST_F (EditorPaint, PixelProbesOfTheFixedColours)
{
    editor->runTimerTick(); // the character toggles follow the parameter: BALANCED is lit
    const auto balancedLit = renderComponent (*editor);
    SaveRenderOnFailure keep (balancedLit, "editor-900x600");

    // Faceplate gradient ends, just inside the edge strokes.
    EXPECT_TRUE (coloursNear (balancedLit.getPixelAt (18, 16), juce::Colour (0xff8a3034u), 4)) << describe (balancedLit.getPixelAt (18, 16));
    EXPECT_TRUE (coloursNear (balancedLit.getPixelAt (880, 584), juce::Colour (0xff351014u), 4)) << describe (balancedLit.getPixelAt (880, 584));

    // Margin-free at the design size: the corners outside the rounded faceplate are background.
    EXPECT_EQ (balancedLit.getPixelAt (5, 5), juce::Colour (0xff252523u));

    // Knob cap of INPUT, just below its centre.
    const auto& knob = editor->getKnob (0);
    const auto capCentre = knob.getBounds().getPosition()
        + knob.getLookAndFeel().getSliderLayout (const_cast<juce::Slider&> (knob)).sliderBounds.getCentre();
    const auto cap = balancedLit.getPixelAt (capCentre.x, capCentre.y + 3);
    EXPECT_TRUE (coloursNear (cap, juce::Colour (0xffa49f95u), 9)) << describe (cap);

    // The lit BALANCED plate is the faceplate under amber at 18 percent; with WARM chosen the same
    // spot is under black at 20 percent, which tells us the faceplate colour there.
    parameter (ParamIds::style).setValueNotifyingHost (0.0f);
    editor->runTimerTick();
    const auto warmLit = renderComponent (*editor);
    SaveRenderOnFailure keepWarm (warmLit, "editor-warm");

    const auto probe = editor->getCharacterButton (1).getBounds().getTopLeft() + juce::Point<int> (4, 4);
    const auto unlit = warmLit.getPixelAt (probe.x, probe.y);
    const auto under = [] (juce::uint8 c) { return (float) c / 0.8f; };
    const auto expectLit = [&] (juce::uint8 c, juce::uint8 a) { return (juce::uint8) juce::roundToInt (under (c) * 0.82f + (float) a * 0.18f); };
    const juce::Colour expected (expectLit (unlit.getRed(), amber.getRed()), expectLit (unlit.getGreen(), amber.getGreen()),
                                 expectLit (unlit.getBlue(), amber.getBlue()));
    EXPECT_TRUE (coloursNear (balancedLit.getPixelAt (probe.x, probe.y), expected, 3))
        << describe (balancedLit.getPixelAt (probe.x, probe.y)) << " expected " << describe (expected);
}

TEST_F (EditorPaint, ScrewsAndPilotLampArePresent)
{
    for (const auto& size : { juce::Point<int> (900, 600), juce::Point<int> (1350, 900) })
    {
        editor->setSize (size.x, size.y);
        const auto scale = editor->getLayoutScale();
        const auto recorder = recordPaint();

        // Screw slots (ink, rotated 0.4 rad) at the four corners; the lamp's socket is an ink circle.
        std::vector<juce::Point<float>> inkCentres;
        for (const auto& f : recorder.fills)
            if (f.colour == ink)
                inkCentres.push_back (f.bounds.getCentre());

        for (const auto& centre : { juce::Point<float> (29, 25), juce::Point<float> (871, 25), juce::Point<float> (29, 575),
                                    juce::Point<float> (871, 575), juce::Point<float> (846, 48) })
        {
            const auto expected = centre * scale;
            const auto hit = std::any_of (inkCentres.begin(), inkCentres.end(),
                                          [&] (juce::Point<float> p) { return p.getDistanceFrom (expected) < 0.01f; });
            EXPECT_TRUE (hit) << centre.toString() << " at " << size.toString();
        }

        const auto image = renderComponent (*editor);
        SaveRenderOnFailure keep (image, "editor-" + size.toString());
        const auto lens = image.getPixelAt (juce::roundToInt (846.5f * scale), juce::roundToInt (49.5f * scale));
        EXPECT_GT (lens.getRed(), 150) << describe (lens);
        EXPECT_GT (lens.getRed(), lens.getGreen());
        EXPECT_GT (lens.getGreen(), lens.getBlue());
    }
}
