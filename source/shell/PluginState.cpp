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

namespace
{
    // The framework's reader walks the text as UTF-8 without checking it, and a malformed
    // sequence near the end makes it read past the block. Such text is no XML anyway.
    bool holdsValidUtf8Text (const void* data, int sizeInBytes)
    {
        if (data == nullptr || sizeInBytes <= 8)
            return false;

        const auto* bytes = static_cast<const char*> (data);
        const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));
        if (length <= 0)
            return false;

        return juce::CharPointer_UTF8::isValidString (bytes + 8, juce::jmin (sizeInBytes - 8, length));
    }

    // The framework's XML reader never returns from a processing instruction ("<?...?>") inside
    // an element that is followed by text: it skips the instruction, rolls back to keep the
    // whitespace before the text, and finds the instruction again. A state holds at most one
    // such instruction, the declaration at its start; text with any other is no state of ours.
    bool holdsNoInnerProcessingInstruction (const void* data, int sizeInBytes)
    {
        const auto* text = static_cast<const char*> (data) + 8;
        const auto length = juce::jmin (sizeInBytes - 8, static_cast<int> (juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4)));

        int i = 0;
        while (i < length && juce::CharacterFunctions::isWhitespace (text[i]))
            ++i;
        if (i + 1 < length && text[i] == '<' && text[i + 1] == '?')
            i += 2; // the declaration

        for (; i + 1 < length; ++i)
            if (text[i] == '<' && text[i + 1] == '?')
                return false;
        return true;
    }
} // namespace

void QuorvelProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! holdsValidUtf8Text (data, sizeInBytes) || ! holdsNoInnerProcessingInstruction (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateTreeType))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return;

    // An analysis under way is abandoned; otherwise the window shows what was loaded (a saved
    // master, or the plain ready message) instead of whatever the last analysis ended in.
    if (! engine.capture.cancelAnalysisUnderWay())
        engine.capture.returnToIdleUnlessUnderWay();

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
    engine.requestMeterReset();
}
} // namespace quorvel
