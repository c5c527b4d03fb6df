#pragma once

#include <juce_graphics/juce_graphics.h>

#include <stdexcept>

namespace quorvel::tools
{
/** A job that cannot be done, with the one line that says why. */
struct JobError
{
    juce::String message;
};

/** The files written beside a master (state, report, picture): checked before any work, written
    whole through a temporary file in the destination folder, renamed over the target at the end,
    so nothing half-written is ever left behind. Each throws JobError naming `what`. */
namespace SideFiles
{
    void checkWritable (const juce::File& file, bool force, const juce::String& what);
    void writeText (const juce::File& target, const juce::String& text, const juce::String& what);
    void writeBinary (const juce::File& target, const juce::MemoryBlock& data, const juce::String& what);
    void writePng (const juce::File& target, const juce::Image& image);
} // namespace SideFiles
} // namespace quorvel::tools
