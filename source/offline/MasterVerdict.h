#pragma once

#include <juce_core/juce_core.h>

namespace quorvel::offline
{
/** What became of a master against its two promises, the loudness on the target and the true
    peak under the ceiling, in the words every front end uses (the tool's summary and table, the
    app's meter strip and status line), so that one outcome always reads the same. */
struct MasterVerdict
{
    enum class Kind
    {
        onTarget,   // on the target, under the ceiling
        missed,     // under the ceiling, the target not reached (the note says why)
        overCeiling // the true peak over the ceiling (whatever the loudness)
    };

    bool loudnessReached = false;
    juce::String loudnessNote; // why not, when not
    bool ceilingHeld = true;
    double overshootDb = 0.0; // how far over the ceiling, when over
    juce::String ceilingNote; // why, when over

    Kind kind() const noexcept;

    /** "on target", or "target not reached: why". */
    juce::String loudnessWords() const;

    /** Nothing under the ceiling, else "over the ceiling by 0.23 dB: why". */
    juce::String ceilingWords() const;

    /** The whole outcome in one phrase: the ceiling first when it was not held, then the loudness
        when it was missed too for a reason of its own; "on target" when both promises hold. */
    juce::String words() const;
};
} // namespace quorvel::offline
