#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorvel
{
/** The window's hardware look: machined knobs with a knurled rim and printed scale,
    translucent button plates that light amber when on, and dark value displays. A control that
    is disabled (locked while an analysis runs) is drawn faint, the faceplate showing through. */
class QuorvelLookAndFeel : public juce::LookAndFeel_V4
{
public:
    /** The component property that marks a label as a value display. */
    static constexpr const char* valueDisplayProperty = "vintageValue";

    /** The slider property that says the knob's printed face is already on the faceplate beneath
        it (the window drew it into its unchanging layer): the knob then draws its moving parts
        only. */
    static constexpr const char* faceOnFaceplateProperty = "faceOnFaceplate";

    /** A disabled control is drawn into a layer at this opacity, so the faceplate shows through. */
    static constexpr float lockedOpacity = 0.38f;

    QuorvelLookAndFeel();

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional, float rotaryStartAngle,
                           float rotaryEndAngle, juce::Slider& slider) override;

    /** The parts of a knob that never move: the printed scale with its range marks, the drop
        shadow and the skirt. drawRotarySlider draws them first, unless the faceplate has them
        (a locked knob always draws its own, in one see-through layer with its moving parts). */
    void drawKnobFace (juce::Graphics& g, int x, int y, int width, int height, float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider);

    juce::Label* createSliderTextBox (juce::Slider& slider) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider& slider) override;
    void drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool isMouseDragging) override;

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour, bool shouldDrawButtonAsHighlighted,
                               bool shouldDrawButtonAsDown) override;

    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawLabel (juce::Graphics& g, juce::Label& label) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvelLookAndFeel)
};

/** The caption colour of a text button or link in a state, shared with the donation link. */
juce::Colour buttonCaptionColour (bool highlighted, bool down);

/** Draws a centred button caption, underlined while highlighted, as text buttons and links show it. */
void drawButtonCaption (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> bounds, bool highlighted, bool down);
} // namespace quorvel
