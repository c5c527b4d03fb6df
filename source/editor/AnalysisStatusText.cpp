#include "editor/AnalysisStatusText.h"

#include "analysis/AnalysisTypes.h"

namespace quorvel
{
bool AnalysisStatusText::isBusy (int state) noexcept
{
    return state == static_cast<int> (AnalysisState::listening) || state == static_cast<int> (AnalysisState::building);
}

AnalysisStatusText AnalysisStatusText::describe (int state, float progress, bool analysed)
{
    switch (static_cast<AnalysisState> (state))
    {
        case AnalysisState::idle:
            if (analysed)
                return { "SAVED MASTER LOADED", "Your analysis calibration and controls have been restored." };
            break;

        case AnalysisState::listening:
        {
            const int percent = static_cast<int> (progress * 100.0f);
            const float seconds = progress * 20.0f;
            return { "LISTENING  " + juce::String (percent) + "%", "Keep playing  /  " + juce::String (seconds, 1) + " of 20 seconds" };
        }

        case AnalysisState::building:
            return { "BUILDING YOUR MASTER", "Balancing tone, dynamics and loudness..." };
        case AnalysisState::ready:
            return { "MASTER READY  /  MAKE IT YOURS", "Adjust to taste. Analyze again after substantial mix changes." };
        case AnalysisState::notEnoughMusic:
            return { "NOT ENOUGH MUSIC", "Play at least a few seconds of audible music, then try again." };
        case AnalysisState::cancelled:
            return { "ANALYSIS CANCELLED", "Your existing settings have been kept." };
        case AnalysisState::unavailable:
            return { "ANALYSIS UNAVAILABLE", "Try again, or use the controls manually." };
        default:
            break;
    }

    return { "READY TO ANALYZE", "Play a representative section, then press Analyze." };
}
namespace
{
    juce::String minutesAndSeconds (double seconds)
    {
        const int whole = juce::jmax (0, static_cast<int> (seconds));
        return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
    }

    juce::String signedDecibels (double db)
    {
        return (db >= 0.0 ? "+" : "") + juce::String (db, 1) + " dB";
    }
} // namespace

AnalysisStatusText AnalysisStatusText::describeMatch (const LoudnessMatch& match)
{
    switch (match.verdict)
    {
        case LoudnessMatch::Verdict::matched:
            return { "LOUDNESS MATCHED",
                     minutesAndSeconds (match.seconds) + " measured  /  loudness " + signedDecibels (match.gainChangeDb)
                         + ". Play it again to hear the result." };
        case LoudnessMatch::Verdict::tooQuiet:
            return { "TOO QUIET TO MATCH", "The pass was too quiet to measure its loudness. Play the song, then match." };
        case LoudnessMatch::Verdict::unreachable:
            return { "TARGET OUT OF REACH",
                     "Under this ceiling the master reaches " + juce::String (match.reachableLufs, 1)
                         + " LUFS at most. Lower the target or raise the ceiling." };
        case LoudnessMatch::Verdict::outOfRange:
            return { "MATCH OUT OF RANGE", "The correction would leave the calibration's range. Analyze again." };
        case LoudnessMatch::Verdict::tooShort:
        default:
            break;
    }
    return { "PLAY MORE TO MATCH",
             "Match needs " + juce::String (static_cast<int> (LoudnessMatch::minimumSeconds)) + " seconds of the master; "
                 + juce::String (match.seconds, 1) + " measured so far." };
}
} // namespace quorvel
