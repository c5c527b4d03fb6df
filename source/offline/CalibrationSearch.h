#pragma once

#include "dsp/LimiterLoudnessModel.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace quorvel::offline
{
/** Finds the loudness calibration that puts a master's integrated loudness on the target.

    The processor's loudness gain is (target - calibration), so the master's loudness falls as
    the calibration rises: monotone, but bent by the limiter. Each pass's measured loudness is
    recorded, with the limiters' loudness model of each pass when the pass made one. The next
    calibration is the step the latest pass's model asks for when that pass is the closest to the
    target; else a secant step through the two latest passes (from a single pass without a model,
    a step that assumes the limiter takes a fifth of the gain); either kept inside the bracket
    that the passes so far have closed around the target. The search gives up, with a reason, when the loudness gain runs out of
    range or when more gain no longer makes the master louder (the ceiling holds it). */
class CalibrationSearch
{
public:
    static constexpr double tolerance = 0.05; // LU
    static constexpr double flatSlope = 0.1;  // LU per dB: below it, more gain is not louder

    /** `lowest` and `highest` bound the calibrations whose loudness gain the processor applies
        unclipped (the gain range of the loudness stage); a pass within `toleranceLu` of the
        target is on it. */
    CalibrationSearch (double targetLufs, float lowestCalibration, float highestCalibration, double toleranceLu = tolerance);

    /** Aims at another loudness. The passes so far stay on the curve: they still bracket and
        tell the slope, now judged against the new target. */
    void aimAt (double targetLufs) noexcept { target = targetLufs; }
    double getTarget() const noexcept { return target; }

    /** Records a pass: its calibration and the master's integrated loudness (-100 when nothing
        passed the gates). */
    void record (float calibration, double loudnessLufs);

    /** How the latest pass's loudness would move with the loudness gain (the limiters' model of
        that pass): the step from that pass follows it. */
    void recordModel (const LimiterLoudnessModel::Loudnesses& lanes);

    /** The loudness curve moved a little (a working ceiling `ceilingDropDb` lower): the passes so
        far still tell the slope, but no longer close a bracket around the target. The model still
        tells the next step: the limiters hold a lower ceiling as they would hold a louder input,
        that much quieter. */
    void curveMoved (double ceilingDropDb = 0.0);

    /** The latest pass is within the tolerance of the target. */
    bool onTarget() const;

    /** The calibration for the next pass, or nothing when no pass can come closer: on target,
        or out of reach (then unreachableReason() says why). */
    std::optional<float> next() const;

    juce::String unreachableReason() const;

private:
    struct Point
    {
        float calibration;
        double loudness;
        bool current = true; // measured on the loudness curve that holds now
        bool valid() const noexcept { return loudness > -99.9; }
    };

    std::optional<double> slope() const;
    std::optional<double> modelledStep (const Point& from) const;

    double target;
    float lowest, highest;
    double closeEnough;
    std::vector<Point> points;
    std::optional<LimiterLoudnessModel::Loudnesses> model; // of the latest pass
    double modelCeilingDrop = 0.0;                         // how much lower the ceiling is now than for it
};

/** Keeps the written master's true peak under the ceiling the user asked for: when a pass
    overshoots (by either reading), the limiter's working ceiling goes down by the overshoot
    plus a small margin, on the ceiling parameter's 0.1 dB steps. */
class CeilingGuard
{
public:
    static constexpr double margin = 0.05;        // dB below the overshoot
    static constexpr float lowestCeiling = -6.0f; // the parameter's range

    explicit CeilingGuard (float ceilingDbtp) noexcept
        : ceiling (ceilingDbtp),
          working (ceilingDbtp)
    {
    }

    float getCeiling() const noexcept { return ceiling; }
    float getWorkingCeiling() const noexcept { return working; }

    bool holds (double truePeakDb) const noexcept { return truePeakDb <= (double) ceiling; }

    /** Lowers the working ceiling for a pass that read `truePeakDb`; false when it cannot go
        lower. */
    bool lowerFor (double truePeakDb) noexcept;

private:
    float ceiling, working;
};
} // namespace quorvel::offline
