#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorvel
{
/** The window's hardware look: machined knobs with a knurled rim and printed scale,
    translucent button plates that light amber when on, and dark value displays. */
class QuorvelLookAndFeel : public juce::LookAndFeel_V4
{
public:
    /** The component property that marks a label as a value display. */
    static constexpr const char* valueDisplayProperty = "vintageValue";

    QuorvelLookAndFeel();

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    juce::Label* createSliderTextBox (juce::Slider& slider) override;

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawButtonText (juce::Graphics& g, juce::TextButton& button,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawLabel (juce::Graphics& g, juce::Label& label) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvelLookAndFeel)
};

/** The caption colour of a text button or link in a state, shared with the donation link. */
juce::Colour buttonCaptionColour (bool highlighted, bool down);

/** Draws a centred button caption, underlined while highlighted, as text buttons and links show it. */
void drawButtonCaption (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> bounds,
                        bool highlighted, bool down);
} // namespace quorvel
