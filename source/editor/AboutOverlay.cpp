#include "editor/AboutOverlay.h"

#include "editor/DrawingHelpers.h"
#include "editor/Palette.h"
#include "editor/QuorvelLookAndFeel.h"

namespace quorvel
{
void keepKeysForTheHost (juce::Button& button)
{
    button.setWantsKeyboardFocus (false);
    button.setMouseClickGrabsKeyboardFocus (false);
}

//==============================================================================
VintageDonationLink::VintageDonationLink()
    : juce::HyperlinkButton ("DONATE", juce::URL (QUORVEL_DONATION_URL))
{
    setTooltip ("Make a donation");
    keepKeysForTheHost (*this);
}

void VintageDonationLink::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    drawButtonCaption (g, getButtonText(), getLocalBounds(), highlighted, down);
}

//==============================================================================
AboutOverlay::AboutOverlay (std::function<void()> closeAction)
    : onClose (std::move (closeAction))
{
    const juce::String texts[] { "Quorvel", "VERSION " + juce::String (JucePlugin_VersionString), "Created by Velloran" };

    for (size_t i = 0; i < labels.size(); ++i)
    {
        auto& label = labels[i];
        label.setText (texts[i], juce::dontSendNotification);
        label.setJustificationType (juce::Justification::centred);
        label.setColour (juce::Label::textColourId, ivory);
        label.setInterceptsMouseClicks (false, false);
        addAndMakeVisible (label);
    }

    closeButton.onClick = [this] { onClose(); };
    keepKeysForTheHost (closeButton);
    addAndMakeVisible (closeButton);

    addAndMakeVisible (donationLink);

    const juce::URL website (QUORVEL_VENDOR_URL);
    websiteLink.setButtonText (website.getDomain());
    websiteLink.setURL (website);
    websiteLink.setColour (juce::HyperlinkButton::textColourId, ivory);
    websiteLink.setTooltip ("Visit Velloran's website");
    keepKeysForTheHost (websiteLink);
    addAndMakeVisible (websiteLink);

    setName ("About Quorvel");
    setWantsKeyboardFocus (true);
}

void AboutOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.72f));
    g.addTransform (juce::AffineTransform::scale (scale).translated (offsetX, offsetY));

    g.setColour (juce::Colours::black.withAlpha (0.65f));
    g.fillRoundedRectangle (276.0f, 62.0f, 458.0f, 300.0f, 6.0f);

    drawPanel (g, faceplate);

    for (const auto screw : { juce::Point<float> (285.0f, 68.0f), juce::Point<float> (715.0f, 68.0f), juce::Point<float> (285.0f, 342.0f),
                              juce::Point<float> (715.0f, 342.0f) })
        drawScrew (g, screw, 0.3f);

    g.setColour (ivory.withAlpha (0.35f));
    g.drawLine (301.0f, 119.0f, 699.0f, 119.0f, 0.8f);
    g.drawLine (301.0f, 271.0f, 699.0f, 271.0f, 0.8f);
}

void AboutOverlay::resized()
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    scale = juce::jmin (h / 410.0f, w / 900.0f);
    offsetX = (w - 900.0f * scale) / 2.0f - 50.0f * scale;
    offsetY = (h - 410.0f * scale) / 2.0f;

    const juce::Rectangle<float> textRows[] { { 299.0f, 82.0f, 402.0f, 28.0f },
                                              { 299.0f, 128.0f, 402.0f, 28.0f },
                                              { 299.0f, 165.0f, 402.0f, 28.0f } };
    const float textHeights[] { 24.0f, 14.0f, 14.0f };

    for (size_t i = 0; i < labels.size(); ++i)
    {
        labels[i].setFont (uiFont (textHeights[i] * scale, i == 0 ? juce::Font::bold : juce::Font::plain));
        labels[i].setBounds (toComponent (textRows[i]));
    }

    websiteLink.setFont (uiFont (14.0f * scale, juce::Font::plain), false, juce::Justification::centred);
    websiteLink.setBounds (toComponent ({ 299.0f, 197.0f, 402.0f, 28.0f }));
    donationLink.setBounds (toComponent ({ 373.0f, 289.0f, 105.0f, 26.0f }));
    closeButton.setBounds (toComponent ({ 529.0f, 289.0f, 97.0f, 26.0f }));
}

void AboutOverlay::mouseDown (const juce::MouseEvent& event)
{
    const auto left = offsetX + faceplate.getX() * scale;
    const auto top = offsetY + faceplate.getY() * scale;
    const auto p = event.position;
    const auto inside = p.x >= left && p.x < left + faceplate.getWidth() * scale && p.y >= top && p.y < top + faceplate.getHeight() * scale;
    if (! inside)
        onClose();
}

bool AboutOverlay::keyPressed (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! (modifiers.isShiftDown() || modifiers.isCtrlDown() || modifiers.isAltDown()))
    {
        onClose();
        return true;
    }
    return false;
}

juce::Rectangle<int> AboutOverlay::toComponent (juce::Rectangle<float> design) const noexcept
{
    return { juce::roundToInt (offsetX + scale * design.getX()), juce::roundToInt (offsetY + scale * design.getY()),
             juce::roundToInt (scale * design.getWidth()), juce::roundToInt (scale * design.getHeight()) };
}
} // namespace quorvel
