#include "offline/CalibrationSearch.h"

#include <cmath>

namespace quorvel::offline
{
namespace
{
    constexpr double steepestSlope = 1.5; // LU per dB: no stage makes the master louder faster
    constexpr double firstSlope = 0.8;    // LU per dB before two passes tell
    constexpr double largestStep = 6.0;   // dB of calibration per pass
    constexpr float resolution = 0.001f;  // dB: calibrations closer than this are the same
} // namespace

CalibrationSearch::CalibrationSearch (double targetLufs, float lowestCalibration, float highestCalibration, double toleranceLu)
    : target (targetLufs),
      lowest (lowestCalibration),
      highest (highestCalibration),
      closeEnough (toleranceLu)
{
}

void CalibrationSearch::record (float calibration, double loudnessLufs)
{
    points.push_back ({ calibration, loudnessLufs });
    model.reset();
    modelCeilingDrop = 0.0;
}

void CalibrationSearch::recordModel (const LimiterLoudnessModel::Loudnesses& lanes)
{
    if (! points.empty() && lanes[(size_t) LimiterLoudnessModel::unchangedLane] > -70.0)
        model = lanes;
}

void CalibrationSearch::curveMoved (double ceilingDropDb)
{
    for (auto& p : points)
        p.current = false;
    modelCeilingDrop += ceilingDropDb;
}

std::optional<double> CalibrationSearch::modelledStep (const Point& from) const
{
    // The gain change the model says moves the loudness onto the target, within the calibrations
    // that may be tried; a calibration falls by the gain added. Nothing when the model cannot get
    // there within its ladder.
    // With the ceiling d lower, the limiters see the gain g as g + d, and the master is d quieter.
    if (! model.has_value() || &from != &points.back())
        return {};
    const double d = modelCeilingDrop;
    const double wanted = target - from.loudness + d;
    const double change = LimiterLoudnessModel::gainForLoudnessChange (*model, wanted, (double) from.calibration - highest + d,
                                                                       (double) from.calibration - lowest + d);
    if (std::abs (LimiterLoudnessModel::loudnessChangeDb (*model, change) - wanted) > closeEnough)
        return {};
    return -(change - d);
}

bool CalibrationSearch::onTarget() const
{
    return ! points.empty() && points.back().current && points.back().valid() && std::abs (points.back().loudness - target) <= closeEnough;
}

std::optional<double> CalibrationSearch::slope() const
{
    // Through the two latest valid passes at different calibrations; negative: louder with less
    // calibration.
    const Point* later = nullptr;
    for (auto it = points.rbegin(); it != points.rend(); ++it)
    {
        if (! it->valid())
            continue;
        if (later == nullptr)
            later = &*it;
        else if (std::abs (it->calibration - later->calibration) > resolution)
            return (later->loudness - it->loudness) / ((double) later->calibration - it->calibration);
    }
    return {};
}

std::optional<float> CalibrationSearch::next() const
{
    if (points.empty() || onTarget() || unreachableReason().isNotEmpty())
        return {};

    // The bracket: the highest calibration still too loud and the lowest still too quiet.
    std::optional<Point> loud, quiet;
    const Point* closest = nullptr;
    for (const auto& p : points)
    {
        if (! p.current)
            continue;
        if (p.valid() && p.loudness > target)
        {
            if (! loud || p.calibration > loud->calibration)
                loud = p;
        }
        else if (! quiet || p.calibration < quiet->calibration)
            quiet = p;

        if (p.valid() && (closest == nullptr || std::abs (p.loudness - target) < std::abs (closest->loudness - target)))
            closest = &p;
    }

    // A pass from before the curve moved still says where to step from.
    if (closest == nullptr)
        for (const auto& p : points)
            if (p.valid() && (closest == nullptr || std::abs (p.loudness - target) < std::abs (closest->loudness - target)))
                closest = &p;

    // Nothing measurable yet: try the most gain there is.
    if (closest == nullptr)
        return lowest;

    // The model of the latest pass, when that pass is the closest, knows the curve around it
    // better than a secant through passes further away.
    const auto modelled = modelledStep (*closest);
    const double s = -juce::jlimit (flatSlope, steepestSlope, -slope().value_or (-firstSlope));
    double candidate = closest->calibration
                       + (modelled.has_value() ? *modelled : juce::jlimit (-largestStep, largestStep, (target - closest->loudness) / s));

    if (loud && quiet)
    {
        const double width = (double) quiet->calibration - loud->calibration;
        if (width <= resolution)
            return {};
        // A modelled step that stays inside the bracket is kept; otherwise the bracket decides.
        const bool modelledInside = modelled.has_value() && candidate > loud->calibration + resolution && candidate < quiet->calibration - resolution;
        if (! modelledInside && ! quiet->valid())
            candidate = loud->calibration + 0.5 * width;
        else if (! modelledInside)
        {
            // Inside a bracket, interpolate between its ends (the latest passes may lie outside).
            const double fraction = (loud->loudness - target) / (loud->loudness - quiet->loudness);
            candidate = loud->calibration + juce::jlimit (0.1, 0.9, fraction) * width;
        }
    }

    const auto next = (float) juce::jlimit ((double) lowest, (double) highest, candidate);
    for (const auto& p : points)
        if (p.current && std::abs (p.calibration - next) <= resolution)
            return {};
    return next;
}

juce::String CalibrationSearch::unreachableReason() const
{
    if (points.empty() || onTarget())
        return {};

    const auto& last = points.back();
    if (! last.current)
        return {};
    bool anyValid = false;
    for (const auto& p : points)
        anyValid = anyValid || p.valid();

    if (! anyValid && last.calibration <= lowest + resolution)
        return "too short or too quiet for gated loudness";

    if (last.valid() && last.loudness < target && last.calibration <= lowest + resolution)
    {
        // At the end of the gain range: the limiter may be what holds the master back.
        const auto s = slope();
        if (s.has_value() && -*s < 0.5)
            return "the ceiling holds the loudness at " + juce::String (last.loudness, 1) + " LUFS";
        return "too quiet: the most loudness gain reaches " + juce::String (last.loudness, 1) + " LUFS";
    }

    if (last.valid() && last.loudness > target && last.calibration >= highest - resolution)
        return "too loud: the least loudness gain gives " + juce::String (last.loudness, 1) + " LUFS";

    // Two passes short of the target, the later with at least half a dB more gain, and the
    // gain bought almost no loudness: the limiter holds the master at the ceiling.
    for (size_t i = 0; i + 1 < points.size(); ++i)
        for (size_t j = i + 1; j < points.size(); ++j)
        {
            const auto& a = points[i];
            const auto& b = points[j];
            if (! a.current || ! b.current || ! a.valid() || ! b.valid() || a.loudness >= target || b.loudness >= target)
                continue;
            const auto& quieterGain = a.calibration > b.calibration ? a : b;
            const auto& moreGain = a.calibration > b.calibration ? b : a;
            const double gained = (double) quieterGain.calibration - moreGain.calibration;
            if (gained >= 0.5 && (moreGain.loudness - quieterGain.loudness) < flatSlope * gained && &moreGain == &points.back())
                return "the ceiling holds the loudness at " + juce::String (moreGain.loudness, 1) + " LUFS";
        }

    return {};
}

bool CeilingGuard::lowerFor (double truePeakDb) noexcept
{
    if (working <= lowestCeiling + 0.001f)
        return false;

    const double overshoot = std::max (0.0, truePeakDb - (double) ceiling);
    const double wanted = (double) working - overshoot - margin;
    working = (float) std::max ((double) lowestCeiling, std::floor (wanted * 10.0 + 1.0e-6) / 10.0);
    return true;
}
} // namespace quorvel::offline
