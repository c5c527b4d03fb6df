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

    /** The most a state's ceiling margin may hold the limiters under the ceiling (dB). */
    inline constexpr float maxCeilingMargin = 6.0f;

    /** A calibration (LUFS) as a state may carry it: within -65 to 12, -18 when not a number. */
    float heldCalibration (float lufs) noexcept;

    /** A ceiling margin (dB) as a state may carry it: within 0 and maxCeilingMargin, 0 when not a
        number. */
    float heldCeilingMargin (float db) noexcept;

    /** A tree's calibration, ceiling margin and analysed flag, held as above; what a tree does not
        say reads as a fresh plug-in's (-18 LUFS, no margin, not analysed). */
    float calibrationOf (const juce::ValueTree& state) noexcept;
    float ceilingMarginOf (const juce::ValueTree& state) noexcept;
    bool analysedFlagOf (const juce::ValueTree& state) noexcept;
} // namespace SavedStateFormat
} // namespace quorvel
