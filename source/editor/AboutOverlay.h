#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace quorvel
{
/** Buttons never take the keyboard focus: a host's keys (Return starts its transport in many)
    must not click the last button pressed again, and must reach the host. */
void keepKeysForTheHost (juce::Button& button);

/** The "DONATE" link: a hyperlink painted like the window's button captions, without a plate. */
class VintageDonationLink : public juce::HyperlinkButton
{
public:
    VintageDonationLink();

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VintageDonationLink)
};

/** The about panel: a veil over the window with a faceplate carrying the credits and two links.
    A click beside the faceplate, Escape or CLOSE calls `closeAction`. */
class AboutOverlay : public juce::Component
{
public:
    explicit AboutOverlay (std::function<void()> closeAction);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& event) override;
    bool keyPressed (const juce::KeyPress& key) override;

private:
    juce::Rectangle<int> toComponent (juce::Rectangle<float> design) const noexcept;

    inline static const juce::Rectangle<float> faceplate { 272.0f, 55.0f, 456.0f, 300.0f };

    std::function<void()> onClose;
    std::array<juce::Label, 3> labels;
    VintageDonationLink donationLink;
    juce::HyperlinkButton websiteLink;
    juce::TextButton closeButton { "CLOSE" };
    float scale = 1.0f;
    float offsetX = 0.0f;
    float offsetY = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutOverlay)
};
} // namespace quorvel
