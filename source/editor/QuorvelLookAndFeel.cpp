#include "editor/QuorvelLookAndFeel.h"

#include "editor/DrawingHelpers.h"
#include "editor/FontOptions.h"
#include "editor/Palette.h"

#include <cmath>

namespace quorvel
{
namespace
{
    constexpr float twoPi = juce::MathConstants<float>::twoPi;

    /** The value read-out under a knob; typing happens in a dark, centred, monospaced editor. */
    class ValueLabel : public juce::Label
    {
    public:
        ValueLabel() = default;
        ~ValueLabel() override = default;

        juce::TextEditor* createEditorComponent() override
        {
            auto* editor = juce::Label::createEditorComponent();

            const auto height = juce::jlimit (0.1f, 10000.0f, juce::jmax (0.54f * static_cast<float> (getHeight()), 11.0f));
            editor->setFont (makeFont (FontOptions ("Consolas", "Regular", height)));
            editor->setColour (juce::TextEditor::backgroundColourId, ink);
            editor->setColour (juce::TextEditor::textColourId, ivory);
            editor->setColour (juce::TextEditor::highlightColourId, juce::Colour (0xff8a3034u));
            editor->setColour (juce::TextEditor::highlightedTextColourId, ivory);
            editor->setColour (juce::TextEditor::focusedOutlineColourId, stone);
            editor->setColour (juce::CaretComponent::caretColourId, amber);
            editor->setJustification (juce::Justification::centred);
            return editor;
        }

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueLabel)
    };

    juce::Point<float> pointOnCircle (float cx, float cy, float radius, float angle) noexcept
    {
        return { cx + radius * std::sin (angle), cy - radius * std::cos (angle) };
    }

    void drawRadialLine (juce::Graphics& g, float cx, float cy, float inner, float outer, float angle, float thickness)
    {
        g.drawLine (juce::Line<float> (pointOnCircle (cx, cy, inner, angle), pointOnCircle (cx, cy, outer, angle)), thickness);
    }

    juce::Rectangle<float> circle (float cx, float cy, float radius) noexcept
    {
        return { cx - radius, cy - radius, 2.0f * radius, 2.0f * radius };
    }

    /** Draws everything within its scope into a layer at the locked opacity when `locked`. */
    class LockedLayer
    {
    public:
        LockedLayer (juce::Graphics& graphics, bool locked)
            : g (graphics),
              active (locked)
        {
            if (active)
                g.beginTransparencyLayer (QuorvelLookAndFeel::lockedOpacity);
        }

        ~LockedLayer()
        {
            if (active)
                g.endTransparencyLayer();
        }

        LockedLayer (const LockedLayer&) = delete;
        LockedLayer& operator= (const LockedLayer&) = delete;

    private:
        juce::Graphics& g;
        bool active;
    };

    // A knob is 114 x 139 at the window's design size; its value box scales with it.
    constexpr float knobDesignHeight = 139.0f;
} // namespace

QuorvelLookAndFeel::QuorvelLookAndFeel()
{
    setColour (juce::Label::textColourId, ivory);
    setColour (juce::Slider::textBoxTextColourId, ivory);
    setColour (juce::Slider::textBoxHighlightColourId, juce::Colour (0xff8a3034u));
    setColour (juce::TextEditor::textColourId, ivory);
    setColour (juce::TextEditor::backgroundColourId, ink);
    setColour (juce::TextEditor::highlightColourId, juce::Colour (0xff8a3034u));
    setColour (juce::TextEditor::highlightedTextColourId, ivory);
    setColour (juce::CaretComponent::caretColourId, amber);
    setColour (juce::TooltipWindow::backgroundColourId, ink);
    setColour (juce::TooltipWindow::textColourId, ivory);
    setColour (juce::TooltipWindow::outlineColourId, amber.withAlpha (0.6f));
}

juce::Slider::SliderLayout QuorvelLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    // The value box keeps its proportion to the knob at every window size: its set size is the
    // size at the window's design size.
    if (slider.isRotary() && slider.getTextBoxPosition() == juce::Slider::TextBoxBelow)
    {
        const auto scale = static_cast<float> (slider.getHeight()) / knobDesignHeight;
        const auto bounds = slider.getLocalBounds();
        const int width = juce::jmin (bounds.getWidth(), juce::roundToInt (static_cast<float> (slider.getTextBoxWidth()) * scale));
        const int height = juce::jmin (juce::jmax (0, bounds.getHeight() - 15),
                                       juce::roundToInt (static_cast<float> (slider.getTextBoxHeight()) * scale));

        juce::Slider::SliderLayout layout;
        layout.textBoxBounds = { (bounds.getWidth() - width) / 2, bounds.getHeight() - height, width, height };
        layout.sliderBounds = bounds.withTrimmedBottom (height);
        return layout;
    }

    return juce::LookAndFeel_V4::getSliderLayout (slider);
}

void QuorvelLookAndFeel::drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool isMouseDragging)
{
    // Three engraved grip lines in the faceplate's lettering colour.
    const auto thickness = juce::jmin (static_cast<float> (w), static_cast<float> (h)) * 0.075f;
    for (float i = 0.0f; i < 1.0f; i += 0.3f)
    {
        g.setColour (ivory.withAlpha (isMouseDragging ? 0.7f : (isMouseOver ? 0.55f : 0.35f)));
        g.drawLine (static_cast<float> (w) * i, static_cast<float> (h) + 1.0f, static_cast<float> (w) + 1.0f, static_cast<float> (h) * i, thickness);
        g.setColour (shadow.withAlpha (0.45f));
        g.drawLine (static_cast<float> (w) * i + thickness, static_cast<float> (h) + 1.0f, static_cast<float> (w) + 1.0f,
                    static_cast<float> (h) * i + thickness, thickness);
    }
}

void QuorvelLookAndFeel::drawKnobFace (juce::Graphics& g, int x, int y, int width, int height, float startAngle, float endAngle, juce::Slider& slider)
{
    const auto r = 0.42f * static_cast<float> (juce::jmin (width, height));
    const auto cx = static_cast<float> (x) + 0.5f * static_cast<float> (width);
    const auto cy = static_cast<float> (y) + 0.5f * static_cast<float> (height);
    const auto span = endAngle - startAngle;

    // Printed scale: 21 ticks, every fifth one long and bright.
    for (int m = 0; m <= 20; ++m)
    {
        const auto angle = startAngle + (static_cast<float> (m) / 20.0f) * span;
        const auto major = m % 5 == 0;
        g.setColour (ivory.withAlpha (major ? 0.9f : 0.5f));
        drawRadialLine (g, cx, cy, major ? 0.75f * r : 0.81f * r, 0.88f * r, angle, major ? 1.4f : 0.75f);
    }

    // Range marks at the minimum, the middle and the maximum, with their values printed outside.
    g.setFont (uiFont (juce::jmax (0.16f * r, 10.5f), juce::Font::plain));
    const auto minimum = slider.getMinimum(), maximum = slider.getMaximum();
    for (const auto markValue : { minimum, 0.5 * (minimum + maximum), maximum })
    {
        const auto angle = startAngle + static_cast<float> (slider.valueToProportionOfLength (markValue)) * span;
        g.setColour (ivory.withAlpha (0.9f));
        drawRadialLine (g, cx, cy, 0.75f * r, 0.88f * r, angle, 1.4f);

        g.setColour (ivory.withAlpha (0.86f));
        const auto labelCentre = pointOnCircle (cx, cy, 1.055f * r, angle);
        const auto box = juce::Rectangle<float> (0.48f * r, 0.2f * r).withCentre (labelCentre);
        g.drawText (juce::String (markValue, 0), box, juce::Justification::centred, true);
    }

    const auto rb = 0.66f * r;

    juce::Path bodyCircle;
    bodyCircle.addEllipse (circle (cx, cy, rb));
    juce::DropShadow (juce::Colours::black.withAlpha (0.75f), juce::roundToInt (0.1f * r), { 1, juce::roundToInt (0.08f * r) })
        .drawForPath (g, bodyCircle);

    // Skirt.
    const auto skirt = circle (cx, cy, 0.7f * r);
    g.setGradientFill (juce::ColourGradient (stone.brighter (0.35f), cx, cy - 0.7f * r, stone.darker (0.65f), cx, cy + 0.7f * r, false));
    g.fillEllipse (skirt);
    g.setColour (ink);
    g.drawEllipse (skirt, 1.0f);
}

namespace
{
    // The knob's moving parts, each turned to the value `v` around (cx, cy); rb is the rim's radius.

    // Knurled rim: 36 teeth of four points each; grip lines, brighter on the upper half.
    void drawKnurledRim (juce::Graphics& g, float cx, float cy, float rb, float v)
    {
        juce::Path rim;
        for (int i = 0; i < 144; ++i)
        {
            const auto radius = (i & 2) == 0 ? rb : 0.975f * rb;
            const auto point = pointOnCircle (cx, cy, radius, v + static_cast<float> (i) * twoPi / 144.0f);
            if (i == 0)
                rim.startNewSubPath (point);
            else
                rim.lineTo (point);
        }
        rim.closeSubPath();
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff393837u), cx - rb, cy - rb, juce::Colour (0xff101010u), cx + rb, cy + rb, false));
        g.fillPath (rim);
        g.setColour (juce::Colours::black);
        g.strokePath (rim, juce::PathStrokeType (0.9f));

        for (int k = 0; k < 36; ++k)
        {
            const auto angle = v + static_cast<float> (k) * twoPi / 36.0f;
            g.setColour (stone.withAlpha (std::cos (angle) > 0.0f ? 0.2f : 0.07f));
            drawRadialLine (g, cx, cy, 0.87f * rb, 0.97f * rb, angle, 1.0f);
        }
    }

    // Brushed cap; the brushing stays put while the knob turns.
    void drawBrushedCap (juce::Graphics& g, float cx, float cy, float rb)
    {
        const auto rc = 0.63f * rb;
        const auto cap = circle (cx, cy, rc);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xffd1cabeu), cx - rc, cy - rc, juce::Colour (0xff77746du), cx + rc, cy + rc, false));
        g.fillEllipse (cap);

        {
            juce::Graphics::ScopedSaveState state (g);
            juce::Path capClip;
            capClip.addEllipse (cap);
            g.reduceClipRegion (capClip);
            g.setColour (ivory.withAlpha (0.14f));
            for (int j = 0;; ++j)
            {
                const auto lineY = cy - rc + 1.6f * static_cast<float> (j);
                if (lineY >= cy + rc)
                    break;
                g.drawLine (cx - rc, lineY, cx + rc, lineY, 0.5f);
            }
        }

        g.setColour (juce::Colours::black.withAlpha (0.75f));
        g.drawEllipse (cap.expanded (0.6f), 1.5f);
        const auto innerEdge = cap.reduced (juce::jmin (0.8f, 0.5f * cap.getWidth()), juce::jmin (0.8f, 0.5f * cap.getHeight()));
        g.setColour (ivory.withAlpha (0.4f));
        g.drawEllipse (innerEdge, 0.7f);
    }

    // Pointer: a dark bar under a lighter one, both turned to the value.
    void drawKnobPointer (juce::Graphics& g, float cx, float cy, float rb, float v)
    {
        const auto toKnob = juce::AffineTransform::rotation (v).translated (cx, cy);
        juce::Path pointerShadow;
        pointerShadow.addRoundedRectangle (-2.9f, -0.9f * rb, 5.8f, 0.61f * rb, 1.2f);
        g.setColour (ink.withAlpha (0.85f));
        g.fillPath (pointerShadow, toKnob);

        juce::Path pointer;
        pointer.addRoundedRectangle (-1.65f, -0.88f * rb, 3.3f, 0.57f * rb, 0.8f);
        g.setColour (ivory);
        g.fillPath (pointer, toKnob);
    }
} // namespace

void QuorvelLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float startAngle, float endAngle,
                                           juce::Slider& slider)
{
    // A locked knob is one drawing, face and all, seen through at the locked opacity.
    const LockedLayer locked (g, ! slider.isEnabled());
    if (! slider.isEnabled() || ! static_cast<bool> (slider.getProperties()[faceOnFaceplateProperty]))
        drawKnobFace (g, x, y, width, height, startAngle, endAngle, slider);
    const auto r = 0.42f * static_cast<float> (juce::jmin (width, height));
    const auto cx = static_cast<float> (x) + 0.5f * static_cast<float> (width);
    const auto cy = static_cast<float> (y) + 0.5f * static_cast<float> (height);
    const auto v = startAngle + sliderPos * (endAngle - startAngle);
    const auto rb = 0.66f * r;

    drawKnurledRim (g, cx, cy, rb, v);
    g.setColour (juce::Colour (0xff202020u));
    g.fillEllipse (circle (cx, cy, 0.84f * rb));
    drawBrushedCap (g, cx, cy, rb);
    drawKnobPointer (g, cx, cy, rb, v);
}

juce::Label* QuorvelLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* label = new ValueLabel();
    label->getProperties().set (valueDisplayProperty, true);
    label->setTooltip (slider.getTooltip());
    label->setJustificationType (juce::Justification::centred);
    label->setFont (makeFont (FontOptions ("Consolas", "Regular", 14.0f)));
    label->setColour (juce::Label::textColourId, ivory);
    return label;
}

void QuorvelLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool highlighted, bool down)
{
    const LockedLayer locked (g, ! button.isEnabled());
    const auto bounds = button.getLocalBounds().toFloat();
    const auto plate = bounds.reduced (juce::jmin (0.7f, 0.5f * bounds.getWidth()), juce::jmin (0.7f, 0.5f * bounds.getHeight()));
    const auto outlineAlpha = down ? 0.75f : 0.28f;

    if (button.getToggleState())
    {
        g.setColour (amber.withAlpha (0.18f));
        g.fillRoundedRectangle (plate, 3.0f);
        g.setColour (amber.withAlpha (outlineAlpha));
    }
    else
    {
        g.setColour (juce::Colours::black.withAlpha (highlighted ? 0.32f : 0.2f));
        g.fillRoundedRectangle (plate, 3.0f);
        g.setColour (ivory.withAlpha (outlineAlpha));
    }

    g.drawRoundedRectangle (plate, 3.0f, 0.8f);

    // A locked text button is one drawing, plate and caption, seen through at the locked opacity:
    // its caption is drawn here, inside the plate's layer, and drawButtonText leaves it alone.
    if (! button.isEnabled() && dynamic_cast<juce::TextButton*> (&button) != nullptr)
        drawButtonCaption (g, button.getButtonText(), button.getLocalBounds(), highlighted, down);
}

juce::Colour buttonCaptionColour (bool highlighted, bool down)
{
    return ivory.withAlpha (down ? 0.65f : (highlighted ? 1.0f : 0.7f));
}

void drawButtonCaption (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> bounds, bool highlighted, bool down)
{
    const auto width = static_cast<float> (bounds.getWidth());
    const auto height = static_cast<float> (bounds.getHeight());

    g.setFont (uiFont (juce::jmax (0.57f * height, 11.0f), juce::Font::bold));
    g.setColour (buttonCaptionColour (highlighted, down));
    g.drawText (text, bounds.toFloat(), juce::Justification::centred, true);

    if (highlighted)
        g.drawLine (8.0f, height - 3.0f, width - 8.0f, height - 3.0f, 0.7f);
}

void QuorvelLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    if (! button.isEnabled())
        return; // drawn with the plate
    drawButtonCaption (g, button.getButtonText(), button.getLocalBounds(), highlighted, down);
}

void QuorvelLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    if (! static_cast<bool> (label.getProperties()[valueDisplayProperty]))
    {
        juce::LookAndFeel_V4::drawLabel (g, label);
        return;
    }

    const LockedLayer locked (g, ! label.isEnabled());
    const auto bw = juce::jmax (0.0f, static_cast<float> (label.getWidth()) - 1.4f);
    const auto bh = juce::jmax (0.0f, static_cast<float> (label.getHeight()) - 1.4f);
    const juce::Rectangle<float> box (0.7f, 0.7f, bw, bh);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff100d0du), 0.0f, 0.0f, juce::Colour (0xff322120u), 0.0f, 0.7f + bh, false));
    g.fillRoundedRectangle (box, 2.0f);

    g.setColour (juce::Colours::black.withAlpha (0.85f));
    g.drawRoundedRectangle (box, 2.0f, 1.1f);

    g.setColour (stone.withAlpha (0.28f));
    g.drawLine (2.7f, 0.7f + bh, bw - 1.3f, 0.7f + bh, 0.7f);

    if (! label.isBeingEdited())
    {
        const auto textHeight = juce::jlimit (0.1f, 10000.0f, juce::jmax (0.55f * bh, 11.0f));
        g.setFont (makeFont (FontOptions ("Consolas", "Regular", textHeight)));
        g.setColour (ivory);
        g.drawText (label.getText(), juce::Rectangle<float> (3.7f, 0.7f, juce::jmax (0.0f, bw - 6.0f), bh), juce::Justification::centred, true);
    }
}
} // namespace quorvel
