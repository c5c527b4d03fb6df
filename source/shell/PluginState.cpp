#include "shell/ParameterIds.h"
#include "shell/QuorvelProcessor.h"

#include <cmath>

namespace quorvel
{
void QuorvelProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    state.setProperty ("calibration", static_cast<double> (calibration.load()), nullptr);
    state.setProperty ("analysed", analysed.load(), nullptr);

    destData.reset();
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void QuorvelProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateTreeType))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return;

    cancelAnalysis();

    const auto restored = static_cast<float> (static_cast<double> (tree.getProperty ("calibration", -18.0)));
    calibration.store (std::isfinite (restored) ? juce::jlimit (-65.0f, 12.0f, restored) : -18.0f);
    analysed.store (static_cast<bool> (tree.getProperty ("analysed", false)));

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
    meterResetRequested.exchange (true);
}
} // namespace quorvel
