#include "shell/SavedStateFormat.h"

#include "shell/ParameterIds.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace quorvel::SavedStateFormat
{
namespace
{
    // The framework's block: a magic number, the text's length, then the text.
    constexpr int headerBytes = 8;

    int textLength (const void* data, int sizeInBytes)
    {
        const auto declared = static_cast<int> (juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4));
        return juce::jmin (sizeInBytes - headerBytes, declared);
    }

    // The framework's reader walks the text as UTF-8 without checking it, and a malformed
    // sequence near the end makes it read past the block. Such text is no XML anyway.
    bool holdsValidUtf8Text (const void* data, int sizeInBytes)
    {
        if (data == nullptr || sizeInBytes <= headerBytes)
            return false;

        const auto length = textLength (data, sizeInBytes);
        return length > 0 && juce::CharPointer_UTF8::isValidString (static_cast<const char*> (data) + headerBytes, length);
    }

    // The framework's XML reader never returns from a processing instruction ("<?...?>") inside
    // an element that is followed by text: it skips the instruction, rolls back to keep the
    // whitespace before the text, and finds the instruction again. A state holds at most one
    // such instruction, the declaration at its start; text with any other is no state of ours.
    bool holdsNoInnerProcessingInstruction (const void* data, int sizeInBytes)
    {
        const auto* text = static_cast<const char*> (data) + headerBytes;
        const auto length = textLength (data, sizeInBytes);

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

std::optional<juce::ValueTree> read (const void* data, int sizeInBytes)
{
    if (! holdsValidUtf8Text (data, sizeInBytes) || ! holdsNoInnerProcessingInstruction (data, sizeInBytes))
        return std::nullopt;

    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateTreeType))
        return std::nullopt;

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return std::nullopt;
    return tree;
}

juce::MemoryBlock write (const juce::ValueTree& state)
{
    juce::MemoryBlock block;
    if (auto xml = state.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

float heldCalibration (float lufs) noexcept
{
    return std::isfinite (lufs) ? juce::jlimit (-65.0f, 12.0f, lufs) : -18.0f;
}

float heldCeilingMargin (float db) noexcept
{
    return std::isfinite (db) ? juce::jlimit (0.0f, maxCeilingMargin, db) : 0.0f;
}

float calibrationOf (const juce::ValueTree& state) noexcept
{
    return heldCalibration (static_cast<float> (static_cast<double> (state.getProperty ("calibration", -18.0))));
}

float ceilingMarginOf (const juce::ValueTree& state) noexcept
{
    return heldCeilingMargin (static_cast<float> (static_cast<double> (state.getProperty ("ceilingMargin", 0.0))));
}

bool analysedFlagOf (const juce::ValueTree& state) noexcept
{
    return static_cast<bool> (state.getProperty ("analysed", false));
}
} // namespace quorvel::SavedStateFormat
