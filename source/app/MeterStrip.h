#pragma once

#include "app/MasteringSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorvel::app
{
/** One line under the overview: what is heard (the master, or the original matched to it), its
    integrated loudness since the last switch (or click), its short-term loudness and true peak, and the
    whole master's loudness as last rendered. A click restarts the heard readings. */
class MeterStrip : public juce::Component, private juce::Timer
{
public:
    explicit MeterStrip (MasteringSession& session);

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;

    /** The texts it shows, left to right (for tests and accessibility). */
    juce::StringArray describe() const;

private:
    void timerCallback() override;

    MasteringSession& session;
    juce::StringArray shown;
};
} // namespace quorvel::app
