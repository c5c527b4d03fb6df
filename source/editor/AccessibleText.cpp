#include "editor/AccessibleText.h"

namespace quorvel
{
namespace
{
    /** The element's value as a screen reader reads it: the text, never editable. */
    class ReadOnlyText : public juce::AccessibilityTextValueInterface
    {
    public:
        explicit ReadOnlyText (const AccessibleText& ownerText)
            : owner (ownerText)
        {
        }

        bool isReadOnly() const override { return true; }
        juce::String getCurrentValueAsString() const override { return owner.getValueText(); }
        void setValueAsString (const juce::String&) override {}

    private:
        const AccessibleText& owner;
    };
} // namespace

AccessibleText::AccessibleText()
{
    setInterceptsMouseClicks (false, false);
    setAccessible (true);
}

void AccessibleText::setText (const juce::String& title, const juce::String& value, double nowMs)
{
    if (title != getTitle())
    {
        setTitle (title);
        valueText = value;
        valueNotificationPending = false;
        lastValueNotificationMs = nowMs;
        notify (juce::AccessibilityEvent::titleChanged);
        return;
    }

    if (value != valueText)
    {
        valueText = value;
        valueNotificationPending = true;
    }

    if (nowMs < lastValueNotificationMs) // a clock set back
        lastValueNotificationMs = nowMs;

    if (valueNotificationPending && nowMs - lastValueNotificationMs >= valueNotificationMs)
    {
        valueNotificationPending = false;
        lastValueNotificationMs = nowMs;
        notify (juce::AccessibilityEvent::valueChanged);
    }
}

void AccessibleText::notify (juce::AccessibilityEvent event)
{
    ++notifications;
    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (event);
}

std::unique_ptr<juce::AccessibilityHandler> AccessibleText::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::staticText, juce::AccessibilityActions(),
                                                         juce::AccessibilityHandler::Interfaces { std::make_unique<ReadOnlyText> (*this) });
}
} // namespace quorvel
