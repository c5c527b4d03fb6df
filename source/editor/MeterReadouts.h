#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace quorvel::MeterReadouts
{
/** A value with one decimal, and never "-0.0": a value that rounds to zero reads "0.0". */
inline juce::String formatOneDecimal (float value)
{
    return juce::String (std::abs (value) < 0.05f ? 0.0f : value, 1);
}

/** A published loudness or peak value as the read-outs show it: "--" for no value. */
inline juce::String formatValue (float value)
{
    return value < -90.0f ? juce::String ("--") : formatOneDecimal (value);
}

/** A peak bar's value text. */
inline juce::String formatPeak (float valueDb)
{
    return formatValue (valueDb) + " dB";
}

/** The maximum true peak read-out turns red at 0 dBTP and above. */
inline bool truePeakIsOver (float valueDb) noexcept
{
    return valueDb >= 0.0f;
}

/** Peak bars turn red from -0.1 dB. */
inline bool peakBarIsHot (float heldDb) noexcept
{
    return heldDb >= -0.1f;
}

/** How much of the track a held peak fills: a 60 dB scale from -60 to 0 dB. */
inline float peakBarFraction (float heldDb) noexcept
{
    return std::clamp ((heldDb + 60.0f) / 60.0f, 0.0f, 1.0f);
}

/** How long without audio blocks before the meters stop waiting for them, in milliseconds. */
inline constexpr double audioGoneMs = 500.0;

/** The held peak after one tick: it jumps up at once and falls 1.2 dB per tick. */
inline float holdPeak (float heldDb, float currentDb) noexcept
{
    return std::max (heldDb - 1.2f, currentDb);
}

/** The gain-reduction read-out: the larger of the limiter's and the compressor's reduction. */
inline float gainReduction (float limiterDb, float compressorDb) noexcept
{
    return std::max (limiterDb, compressorDb);
}
} // namespace quorvel::MeterReadouts
