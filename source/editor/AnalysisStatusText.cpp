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
            return { "LISTENING  " + juce::String (percent) + "%",
                     "Keep playing  /  " + juce::String (seconds, 1) + " of 20 seconds" };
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
} // namespace quorvel
