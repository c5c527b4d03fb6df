#include "offline/MasterVerdict.h"

namespace quorvel::offline
{
MasterVerdict::Kind MasterVerdict::kind() const noexcept
{
    if (! ceilingHeld)
        return Kind::overCeiling;
    return loudnessReached ? Kind::onTarget : Kind::missed;
}

juce::String MasterVerdict::loudnessWords() const
{
    if (loudnessReached)
        return "on target";
    return "target not reached" + (loudnessNote.isNotEmpty() ? ": " + loudnessNote : juce::String());
}

juce::String MasterVerdict::ceilingWords() const
{
    if (ceilingHeld)
        return {};
    return "over the ceiling by " + juce::String (overshootDb, 2) + " dB" + (ceilingNote.isNotEmpty() ? ": " + ceilingNote : juce::String());
}

juce::String MasterVerdict::words() const
{
    if (ceilingHeld)
        return loudnessWords();
    // A missed loudness for the same reason as the overshoot (a bypassed plug-in) is said once.
    return loudnessReached || loudnessNote == ceilingNote ? ceilingWords() : ceilingWords() + "; " + loudnessWords();
}
} // namespace quorvel::offline
