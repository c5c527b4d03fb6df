#pragma once

#include "app/MasteringSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorvel::app
{
/** The whole mix at a glance: its waveform's outline with the short-term loudness drawn over it,
    the play position, and the loop region. A click moves the play position; a drag marks a loop
    region; a double-click clears it. */
class OverviewDisplay : public juce::Component, private juce::Timer
{
public:
    explicit OverviewDisplay (MasteringSession& session);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    /** The sample under an x position, and back. */
    juce::int64 sampleAt (float x) const noexcept;
    float xOf (juce::int64 sample) const noexcept;

private:
    void paintOutline (juce::Graphics& g, const MixFile& mix, juce::Rectangle<float> area) const;
    void paintShortTermLoudness (juce::Graphics& g, const MixFile& mix, juce::Rectangle<float> area) const;

    void timerCallback() override;

    MasteringSession& session;
    juce::int64 dragFrom = -1;
    bool dragging = false;
    juce::int64 shownPosition = -1;
};
} // namespace quorvel::app
