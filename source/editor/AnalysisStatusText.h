#pragma once

#include "analysis/LoudnessMatch.h"

#include <juce_core/juce_core.h>

namespace quorvel
{
/** The status panel's two lines for an analysis state, its capture progress (0 to 1) and
    whether an analysis has been applied or restored. */
struct AnalysisStatusText
{
    juce::String title;
    juce::String subtitle;

    static AnalysisStatusText describe (int state, float progress, bool analysed);

    /** The two lines for what MATCH did, or why it did not. */
    static AnalysisStatusText describeMatch (const LoudnessMatch& match);

    /** True for the states in which the analyze button cancels and the controls are locked. */
    static bool isBusy (int state) noexcept;
};
} // namespace quorvel
