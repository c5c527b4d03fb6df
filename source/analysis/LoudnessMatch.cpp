#include "analysis/LoudnessMatch.h"

#include <algorithm>
#include <cmath>

namespace quorvel
{
LoudnessMatch LoudnessMatch::forPass (const PassReadings& pass) noexcept
{
    LoudnessMatch match;
    match.seconds = pass.seconds;
    match.measuredLufs = pass.integratedLufs;

    if (! (pass.seconds >= minimumSeconds))
        return match;

    if (! (pass.integratedLufs > -70.0))
    {
        match.verdict = Verdict::tooQuiet;
        return match;
    }

    const double target = pass.settings.target;
    const double gainNow = std::clamp (target - static_cast<double> (pass.settings.calibration), lowestLoudnessGainDb, highestLoudnessGainDb);
    const double wanted = target - pass.integratedLufs;

    // As loud as the limiters make it with all the drive the model vouches for.
    const double loudest = pass.integratedLufs + LimiterLoudnessModel::largestLoudnessChangeDb (pass.limiterLanes);
    if (loudest < target - 0.05)
    {
        match.verdict = Verdict::unreachable;
        match.reachableLufs = loudest;
        return match;
    }

    // The gain change that moves the loudness by what is wanted, within what the loudness gain
    // and the calibration may take.
    const double lowest = std::max (lowestLoudnessGainDb, target - highestCalibration) - gainNow;
    const double highest = std::min (highestLoudnessGainDb, target - lowestCalibration) - gainNow;
    const double change = LimiterLoudnessModel::gainForLoudnessChange (pass.limiterLanes, wanted, lowest, highest);
    if (std::abs (LimiterLoudnessModel::loudnessChangeDb (pass.limiterLanes, change) - wanted) > 0.05)
    {
        match.verdict = Verdict::outOfRange;
        return match;
    }

    match.verdict = Verdict::matched;
    match.gainChangeDb = change;
    match.newCalibration = static_cast<float> (std::clamp (target - (gainNow + change), (double) lowestCalibration, (double) highestCalibration));
    return match;
}
} // namespace quorvel
