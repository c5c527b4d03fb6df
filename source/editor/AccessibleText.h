#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorvel
{
/** Text the window paints, offered to screen readers as a static text element with a title (what
    it is) and a read-only value (what it says now): invisible, it intercepts no mouse clicks and
    changes no pixel. Message thread only.

    Screen readers are told when the title changes at once; a changing value (a loudness reading
    moves every tick) at most once per `valueNotificationMs`, the last change always within that
    time, as long as setText keeps being called. */
class AccessibleText : public juce::Component
{
public:
    static constexpr double valueNotificationMs = 1000.0;

    AccessibleText();

    /** Sets the title and value at time `nowMs` (milliseconds on any steady clock). */
    void setText (const juce::String& title, const juce::String& value, double nowMs);

    const juce::String& getValueText() const noexcept { return valueText; }

    /** How many times screen readers were told of a change, for the window's tests. */
    int getNotificationCount() const noexcept { return notifications; }

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    void notify (juce::AccessibilityEvent event);

    juce::String valueText;
    bool valueNotificationPending = false;
    double lastValueNotificationMs = -1.0e12;
    int notifications = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AccessibleText)
};
} // namespace quorvel
