#include "shell/ParameterIds.h"
#include "shell/QuorvelProcessor.h"
#include "shell/SavedStateFormat.h"

#include <cmath>

namespace quorvel
{
void QuorvelProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    state.setProperty ("calibration", static_cast<double> (calibration.load()), nullptr);
    state.setProperty ("analysed", analysed.load(), nullptr);
    // Written only when there is one, so that states without it read as they always did.
    if (const auto margin = ceilingMargin.load(); margin > 0.0f)
        state.setProperty ("ceilingMargin", static_cast<double> (margin), nullptr);
    else
        state.removeProperty ("ceilingMargin", nullptr);

    destData = SavedStateFormat::write (state);
}

void QuorvelProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto read = SavedStateFormat::read (data, sizeInBytes);
    if (! read.has_value())
        return;
    auto& tree = *read;

    // An analysis under way is abandoned; otherwise the window shows what was loaded (a saved
    // master, or the plain ready message) instead of whatever the last analysis ended in.
    if (! engine.capture.cancelAnalysisUnderWay())
        engine.capture.returnToIdleUnlessUnderWay();

    const auto restored = static_cast<float> (static_cast<double> (tree.getProperty ("calibration", -18.0)));
    calibration.store (std::isfinite (restored) ? juce::jlimit (-65.0f, 12.0f, restored) : -18.0f);
    analysed.store (static_cast<bool> (tree.getProperty ("analysed", false)));
    const auto margin = static_cast<float> (static_cast<double> (tree.getProperty ("ceilingMargin", 0.0)));
    ceilingMargin.store (std::isfinite (margin) ? juce::jlimit (0.0f, maxCeilingMargin, margin) : 0.0f);

    // A parameter the saved state does not mention keeps its current value: give it a child
    // carrying that value, so rebinding the tree does not fall back to the default.
    for (auto* parameter : getParameters())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            if (! tree.getChildWithProperty ("id", ranged->getParameterID()).isValid())
            {
                juce::ValueTree child ("PARAM");
                child.setProperty ("id", ranged->getParameterID(), nullptr);
                child.setProperty ("value", ranged->convertFrom0to1 (ranged->getValue()), nullptr);
                tree.appendChild (child, nullptr);
            }
        }
    }

    parameters.replaceState (tree);
    engine.requestMeterReset();
}
} // namespace quorvel
