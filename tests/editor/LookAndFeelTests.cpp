#include "editor/Palette.h"
#include "editor/QuorvelLookAndFeel.h"
#include "support/ComponentRenderer.h"
#include "support/DrawingRecorder.h"

#include <gtest/gtest.h>

using namespace quorvel;
using quorvel::test::DrawingRecorder;

namespace
{
/** A knob set up as the window sets up its knobs, on the window's look and feel. */
struct KnobOnLookAndFeel
{
    KnobOnLookAndFeel (double minimum, double maximum, int size = 114)
    {
        knob.setLookAndFeel (&lookAndFeel);
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 96, 22);
        knob.setRotaryParameters (1.25f * juce::MathConstants<float>::pi, 2.75f * juce::MathConstants<float>::pi, true);
        knob.setRange (minimum, maximum, 0.1);
        knob.setSize (size, size + 25);
    }

    ~KnobOnLookAndFeel() { knob.setLookAndFeel (nullptr); }

    DrawingRecorder record()
    {
        DrawingRecorder recorder;
        juce::Graphics g (recorder);
        knob.paintEntireComponent (g, false);
        return recorder;
    }

    QuorvelLookAndFeel lookAndFeel;
    juce::Slider knob;
};

std::vector<juce::String> ivoryTexts (const DrawingRecorder& recorder, float alpha)
{
    std::vector<juce::String> found;
    for (const auto& t : recorder.texts)
        if (t.colour == ivory.withAlpha (alpha))
            found.push_back (t.text);
    return found;
}
} // namespace

TEST (KnobLook, RangeMarksPrintMinimumMiddleAndMaximum)
{
    struct Case
    {
        double minimum, maximum;
        std::vector<juce::String> marks;
    };
    const Case cases[] { { -20.0, -6.0, { "-20", "-13", "-6" } }, { 0.0, 150.0, { "0", "75", "150" } }, { 20.0, 80.0, { "20", "50", "80" } } };

    for (const auto& c : cases)
    {
        KnobOnLookAndFeel k (c.minimum, c.maximum);
        EXPECT_EQ (ivoryTexts (k.record(), 0.86f), c.marks) << c.minimum << " .. " << c.maximum;
    }
}

TEST (KnobLook, RangeMarksSitOnTheScaleEndsAndTop)
{
    KnobOnLookAndFeel k (-20.0, -6.0);
    const auto recorder = k.record();
    const auto area = k.lookAndFeel.getSliderLayout (k.knob).sliderBounds.toFloat();
    const auto r = 0.42f * juce::jmin (area.getWidth(), area.getHeight());
    const auto centre = area.getCentre();

    const auto middle = recorder.find ("-13");
    ASSERT_EQ (middle.size(), 1u);
    EXPECT_NEAR (middle[0].bounds.getCentreX(), centre.x, 1.0f);
    EXPECT_NEAR (middle[0].bounds.getCentreY(), centre.y - 1.055f * r, 1.5f);

    // The minimum is down-left, the maximum down-right, mirrored about the centre.
    const auto low = recorder.find ("-20"), high = recorder.find ("-6");
    ASSERT_EQ (low.size(), 1u);
    ASSERT_EQ (high.size(), 1u);
    EXPECT_LT (low[0].bounds.getCentreX(), centre.x - 0.6f * r);
    EXPECT_GT (high[0].bounds.getCentreX(), centre.x + 0.6f * r);
    EXPECT_NEAR (low[0].bounds.getCentreY(), high[0].bounds.getCentreY(), 0.5f);
    EXPECT_GT (low[0].bounds.getCentreY(), centre.y);
}

TEST (KnobLook, SmallKnobKeepsReadableRangeLabels)
{
    KnobOnLookAndFeel k (0.0, 100.0, 40);
    const auto recorder = k.record();
    size_t marks = 0;
    for (const auto& t : recorder.texts)
    {
        if (t.colour != ivory.withAlpha (0.86f))
            continue;
        ++marks;
        EXPECT_FLOAT_EQ (t.height, 10.5f) << t.text;
    }
    EXPECT_EQ (marks, 3u);
}

TEST (KnobLook, PointerTeethAndGripTurnWithTheValueButScaleAndBrushingDoNot)
{
    KnobOnLookAndFeel k (0.0, 100.0);
    const auto pointerAndStatic = [&k] (double value)
    {
        k.knob.setValue (value, juce::dontSendNotification);
        const auto recorder = k.record();
        juce::Rectangle<float> pointer, brushing;
        std::vector<juce::Rectangle<float>> ticks;
        for (const auto& f : recorder.fills)
        {
            if (f.colour == ivory)
                pointer = f.bounds; // the opaque light bar
            else if (f.colour == ivory.withAlpha (0.14f))
                brushing = brushing.isEmpty() ? f.bounds : brushing.getUnion (f.bounds);
            else if (f.colour == ivory.withAlpha (0.5f))
                ticks.push_back (f.bounds);
        }
        return std::make_tuple (pointer, brushing, ticks);
    };

    const auto [pointerAtMin, brushingAtMin, ticksAtMin] = pointerAndStatic (0.0);
    const auto [pointerAtMid, brushingAtMid, ticksAtMid] = pointerAndStatic (50.0);

    const auto area = k.lookAndFeel.getSliderLayout (k.knob).sliderBounds.toFloat();
    EXPECT_LT (pointerAtMin.getCentreX(), area.getCentreX() - 5.0f); // at the start angle: down-left
    EXPECT_GT (pointerAtMin.getCentreY(), area.getCentreY() + 5.0f);
    EXPECT_NEAR (pointerAtMid.getCentreX(), area.getCentreX(), 0.01f); // straight up
    EXPECT_LT (pointerAtMid.getCentreY(), area.getCentreY() - 5.0f);

    EXPECT_EQ (brushingAtMin, brushingAtMid);
    EXPECT_EQ (ticksAtMin, ticksAtMid);
    EXPECT_EQ (ticksAtMin.size(), 16u); // 21 ticks, 5 of them major
}

TEST (KnobLook, CapShowsTheBrushedMetalGradient)
{
    KnobOnLookAndFeel k (0.0, 100.0);
    k.knob.setValue (50.0, juce::dontSendNotification);
    const auto image = test::renderComponent (k.knob);
    test::SaveRenderOnFailure keep (image, "knob");

    const auto centre = k.lookAndFeel.getSliderLayout (k.knob).sliderBounds.getCentre();
    // Midway along the cap's diagonal gradient from 0xffd1cabe to 0xff77746d, lifted a little by the brushing.
    const auto cap = image.getPixelAt (centre.x, centre.y + 3);
    EXPECT_TRUE (test::coloursNear (cap, juce::Colour (0xffa49f95u), 9)) << test::describe (cap);

    const auto upperLeft = image.getPixelAt (centre.x - 7, centre.y - 7);
    const auto lowerRight = image.getPixelAt (centre.x + 7, centre.y + 7);
    EXPECT_GT (upperLeft.getRed(), lowerRight.getRed() + 20)
        << test::describe (upperLeft) << " " << test::describe (lowerRight); // lit from the upper left
}

TEST (ButtonLook, PlateColoursFollowToggleHighlightAndPress)
{
    QuorvelLookAndFeel lookAndFeel;
    juce::TextButton button ("BALANCED");
    button.setLookAndFeel (&lookAndFeel);
    button.setSize (74, 25);

    struct Case
    {
        bool toggled, highlighted, down;
        juce::Colour fill, outline;
    };
    const Case cases[] {
        { true, false, false, amber.withAlpha (0.18f), amber.withAlpha (0.28f) },
        { true, false, true, amber.withAlpha (0.18f), amber.withAlpha (0.75f) },
        { false, true, false, juce::Colours::black.withAlpha (0.32f), ivory.withAlpha (0.28f) },
        { false, false, false, juce::Colours::black.withAlpha (0.2f), ivory.withAlpha (0.28f) },
        { false, false, true, juce::Colours::black.withAlpha (0.2f), ivory.withAlpha (0.75f) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.toggled ? "on" : "off") + (c.highlighted ? " highlighted" : "") + (c.down ? " down" : ""));
        button.setToggleState (c.toggled, juce::dontSendNotification);

        DrawingRecorder recorder;
        juce::Graphics g (recorder);
        lookAndFeel.drawButtonBackground (g, button, juce::Colours::red, c.highlighted, c.down);
        ASSERT_EQ (recorder.fills.size(), 2u);
        EXPECT_EQ (recorder.fills[0].colour, c.fill);
        EXPECT_NEAR (recorder.fills[0].bounds.getX(), 0.7f, 0.01f);
        EXPECT_NEAR (recorder.fills[0].bounds.getWidth(), 72.6f, 0.01f);
        EXPECT_EQ (recorder.fills[1].colour, c.outline);
    }

    // A toggled plate on a transparent ground is amber at 18 percent.
    button.setToggleState (true, juce::dontSendNotification);
    const auto image = test::renderComponent (button);
    test::SaveRenderOnFailure keep (image, "toggled-button");
    const auto plate = image.getPixelAt (3, 3);
    EXPECT_EQ (plate.getAlpha(), amber.withAlpha (0.18f).getAlpha());
    EXPECT_TRUE (test::coloursNear (plate.withAlpha ((juce::uint8) 255), amber, 3)) << test::describe (plate);

    button.setLookAndFeel (nullptr);
}

TEST (ButtonLook, CaptionDimsWhenPressedAndUnderlinesWhenHighlighted)
{
    QuorvelLookAndFeel lookAndFeel;
    juce::TextButton button ("RESET");
    button.setSize (44, 25);

    struct Case
    {
        bool highlighted, down;
        float alpha;
        bool underline;
    };
    const Case cases[] { { false, false, 0.7f, false }, { true, false, 1.0f, true }, { false, true, 0.65f, false } };

    for (const auto& c : cases)
    {
        DrawingRecorder recorder;
        juce::Graphics g (recorder);
        lookAndFeel.drawButtonText (g, button, c.highlighted, c.down);
        ASSERT_EQ (recorder.texts.size(), 1u);
        EXPECT_EQ (recorder.texts[0].text, "RESET");
        EXPECT_EQ (recorder.texts[0].colour, ivory.withAlpha (c.alpha));
        EXPECT_NEAR (recorder.texts[0].height, 14.25f, 1.0e-3f); // 0.57 of 25
        EXPECT_EQ (recorder.fills.size(), c.underline ? 1u : 0u);
    }
}

TEST (ValueDisplay, MarkedLabelIsADarkBoxWithMonospacedIvoryText)
{
    QuorvelLookAndFeel lookAndFeel;
    juce::Slider knob;
    knob.setLookAndFeel (&lookAndFeel);
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 96, 22);
    knob.setSize (114, 139);

    const auto findBox = [&knob]
    {
        juce::Label* found = nullptr;
        for (auto* child : knob.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                found = label;
        return found;
    };
    auto* box = findBox();
    ASSERT_NE (box, nullptr);
    EXPECT_TRUE (static_cast<bool> (box->getProperties()[QuorvelLookAndFeel::valueDisplayProperty]));
    EXPECT_EQ (box->getHeight(), 22);

    DrawingRecorder recorder;
    juce::Graphics g (recorder);
    lookAndFeel.drawLabel (g, *box);
    ASSERT_EQ (recorder.texts.size(), 1u);
    EXPECT_EQ (recorder.texts[0].colour, ivory);
    EXPECT_NEAR (recorder.texts[0].height, 11.33f, 1.0e-3f); // 0.55 of the 20.6-high box

    const auto image = test::renderComponent (*box);
    test::SaveRenderOnFailure keep (image, "value-display");
    EXPECT_TRUE (test::coloursNear (image.getPixelAt (2, 2), juce::Colour (0xff100d0du), 12)) << test::describe (image.getPixelAt (2, 2));

    // Typing happens in a dark, centred, monospaced editor sized from the box.
    box->showEditor();
    auto* editor = box->getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_NEAR (editor->getFont().getHeight(), 11.88f, 1.0e-3f);
    EXPECT_EQ (editor->findColour (juce::TextEditor::backgroundColourId), ink);
    EXPECT_EQ (editor->findColour (juce::TextEditor::textColourId), ivory);
    EXPECT_EQ (editor->findColour (juce::TextEditor::highlightColourId), juce::Colour (0xff8a3034u));
    EXPECT_EQ (editor->findColour (juce::TextEditor::focusedOutlineColourId), stone);
    EXPECT_EQ (editor->getJustificationType(), juce::Justification (juce::Justification::centred));

    // While editing, the box is drawn without its text.
    DrawingRecorder editing;
    juce::Graphics ge (editing);
    lookAndFeel.drawLabel (ge, *box);
    EXPECT_TRUE (editing.texts.empty());
    box->hideEditor (true);

    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 96, 18); // a new, lower box
    box = findBox();
    ASSERT_NE (box, nullptr);
    ASSERT_EQ (box->getHeight(), 18);
    box->showEditor();
    ASSERT_NE (box->getCurrentTextEditor(), nullptr);
    EXPECT_FLOAT_EQ (box->getCurrentTextEditor()->getFont().getHeight(), 11.0f);
    box->hideEditor (true);

    knob.setLookAndFeel (nullptr);
}

TEST (LockedLook, DisabledKnobsValueBoxesAndButtonsAreDrawnAtTheLockedOpacity)
{
    // On a transparent image, a locked knob, value box or button is the same drawing with the
    // faceplate showing through: every pixel keeps its colour at the locked fraction of its
    // opacity.
    KnobOnLookAndFeel knob (-6.0, 6.0);
    knob.knob.setValue (2.5);
    juce::TextButton button ("ANALYZE");
    button.setLookAndFeel (&knob.lookAndFeel);
    button.setSize (120, 34);
    juce::Label* box = nullptr;
    for (auto* child : knob.knob.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            box = label;
    ASSERT_NE (box, nullptr);

    constexpr float o = QuorvelLookAndFeel::lockedOpacity;
    struct Case
    {
        const char* name;
        juce::Component* component;
    };
    for (const auto& c : { Case { "knob", &knob.knob }, Case { "value box", box }, Case { "button", &button } })
    {
        SCOPED_TRACE (c.name);
        knob.knob.setEnabled (true);
        button.setEnabled (true);
        const auto enabled = test::renderComponent (*c.component);
        knob.knob.setEnabled (false);
        button.setEnabled (false);
        const auto locked = test::renderComponent (*c.component);
        test::SaveRenderOnFailure keep (locked, juce::String ("locked-") + c.name);

        double enabledAlpha = 0.0, lockedAlpha = 0.0;
        for (int y = 0; y < enabled.getHeight(); ++y)
            for (int x = 0; x < enabled.getWidth(); ++x)
            {
                const auto e = enabled.getPixelAt (x, y), l = locked.getPixelAt (x, y);
                enabledAlpha += e.getFloatAlpha();
                lockedAlpha += l.getFloatAlpha();
                // A button's plate and caption are translucent: every clearly visible pixel
                // counts, its opacity scaled and its colour kept (within the rounding of a faint pixel).
                if (e.getAlpha() >= 128)
                    ASSERT_TRUE (std::abs (l.getFloatAlpha() - o * e.getFloatAlpha()) <= 2.5f / 255.0f
                                 && test::coloursNear (l.withAlpha ((juce::uint8) 255), e.withAlpha ((juce::uint8) 255), 8))
                        << x << "," << y << ": " << test::describe (l) << " from " << test::describe (e);
            }
        ASSERT_GT (enabledAlpha, 500.0);
        EXPECT_GE (lockedAlpha / enabledAlpha, o - 0.01);
        EXPECT_LE (lockedAlpha / enabledAlpha, o + 0.01);
    }
    button.setLookAndFeel (nullptr);
}

TEST (ValueDisplay, UnmarkedLabelLooksLikeTheFrameworkLabel)
{
    juce::Label label ("plain", "-14.0 LUFS");
    label.setSize (96, 22);

    QuorvelLookAndFeel ours;
    juce::LookAndFeel_V4 framework;
    framework.setColour (juce::Label::textColourId, ivory); // the colours we set are the only difference

    label.setLookAndFeel (&ours);
    const auto withOurs = test::renderComponent (label);
    label.setLookAndFeel (&framework);
    const auto withFramework = test::renderComponent (label);
    label.setLookAndFeel (nullptr);

    test::SaveRenderOnFailure keepOurs (withOurs, "plain-label-ours");
    test::SaveRenderOnFailure keepFramework (withFramework, "plain-label-framework");
    for (int y = 0; y < 22; ++y)
        for (int x = 0; x < 96; ++x)
            ASSERT_EQ (withOurs.getPixelAt (x, y), withFramework.getPixelAt (x, y)) << x << ", " << y;
}
