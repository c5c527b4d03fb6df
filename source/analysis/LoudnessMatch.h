#pragma once

#include "dsp/PassMeasurement.h"

namespace quorvel
{
/** The calibration that lands the next pass of the same audio on the target loudness, from what
    a pass measured: the loudness it read at the current loudness gain, corrected by the gain
    change that brings the difference through the limiters (LimiterLoudnessModel), so the
    target parameter stays the user's. When it cannot help, it says why instead. */
struct LoudnessMatch
{
    enum class Verdict
    {
        matched,     // newCalibration lands the pass on the target
        tooShort,    // less than minimumSeconds of the master was measured
        tooQuiet,    // nothing measured passes the loudness gates
        unreachable, // the limiters cannot lift this audio to the target under this ceiling
        outOfRange   // the correction would leave the calibration's range
    };

    Verdict verdict = Verdict::tooShort;
    float newCalibration = -18.0f; // LUFS, when matched
    double gainChangeDb = 0.0;     // the loudness gain's change, when matched
    double measuredLufs = -100.0;  // what the pass read
    double reachableLufs = -100.0; // the loudest the limiters can make it, when unreachable
    double seconds = 0.0;          // audio measured

    static constexpr double minimumSeconds = 10.0;
    static constexpr float lowestCalibration = -65.0f, highestCalibration = 12.0f;
    static constexpr double lowestLoudnessGainDb = -18.0, highestLoudnessGainDb = 24.0;

    /** The match for a pass's readings (taken with its settings: target and calibration). */
    static LoudnessMatch forPass (const PassReadings& pass) noexcept;
};
} // namespace quorvel
