#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

namespace quorvel
{
/** The plug-in's saved state as hosts, the LV2 wrapper and quorvel-master keep it: the parameter
    tree ("QuorvelState", one PARAM child per parameter, the attributes `calibration`, `analysed`
    and `ceilingMargin`) as XML text in the framework's binary block.

    This is the one reader of such blocks: the processor and the tool read a state through it, so
    that whatever the plug-in refuses, the tool refuses too. */
namespace SavedStateFormat
{
    /** The tree a block holds, or nothing when it is not a readable state of ours: too short, not
        valid UTF-8, not XML, another root, or text that the framework's XML reader cannot read to its
        end (a processing instruction inside an element). Never hangs, never reads past the block. */
    std::optional<juce::ValueTree> read (const void* data, int sizeInBytes);

    /** The block for a tree, as the processor saves it. */
    juce::MemoryBlock write (const juce::ValueTree& state);
} // namespace SavedStateFormat
} // namespace quorvel
