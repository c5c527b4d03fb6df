#pragma once

#include "offline/DeliveryFormat.h"

#include <juce_core/juce_core.h>

namespace quorvel::offline
{
/** The checks every front end makes before it writes a master, worded once. */
namespace OutputChecks
{
    /** Whether two names are one file on disk: relative names, "..", links and (on Windows) case
        resolved; two files that both exist are compared by identity (a hard link included). */
    bool sameFile (const juce::File& a, const juce::File& b);

    /** Why a master of `input` (juce::File() for none) cannot be written to `output` in `format`,
        or an empty string: the extension names no format it can write, 32-bit float outside a
        WAV, or the output is the input itself. Lower case, one line. Whether a file is already
        there and whether its folder can be written are the caller's questions. */
    juce::String problemWith (const juce::File& output, const DeliveryFormat& format, const juce::File& input);
} // namespace OutputChecks
} // namespace quorvel::offline
