// Reading the limiters' loudness model: the gain for a loudness change, and the most it vouches
// for, on ladders shaped as real passes shape them (a limiter that holds, and gating that bends
// the curve back when more drive lifts quiet passages over the relative gate).

#include "dsp/LimiterLoudnessModel.h"

#include <gtest/gtest.h>

#include <functional>

using quorvel::LimiterLoudnessModel;

namespace
{
/** Lanes whose loudness change at each rung is `change (offset)`, around -10 LUFS. */
LimiterLoudnessModel::Loudnesses lanesFrom (const std::function<double (double)>& change)
{
    LimiterLoudnessModel::Loudnesses lanes {};
    for (int lane = 0; lane < LimiterLoudnessModel::numLanes; ++lane)
        lanes[(size_t) lane] = -10.0 + change (LimiterLoudnessModel::laneOffsetsDb()[(size_t) lane]);
    return lanes;
}

// Unlimited below 0 dB, a limiter that gives back half of each dB above it, up to 3 dB of drive;
// then more blocks pass the gate and the gated loudness sinks by 0.2 LU a dB.
double bentBack (double gain)
{
    if (gain <= 0.0)
        return gain;
    if (gain <= 3.0)
        return 0.5 * gain;
    return 1.5 - 0.2 * (gain - 3.0);
}
} // namespace

TEST (LimiterLoudnessModel, TheGainForAChangeIsTheNearestThatReachesItOrTheClosest)
{
    const auto linear = lanesFrom ([] (double g) { return g; });
    const auto holding = lanesFrom ([] (double g) { return g <= 0.0 ? g : 0.4 * g; });
    const auto bent = lanesFrom (bentBack);

    struct Case
    {
        const char* name;
        const LimiterLoudnessModel::Loudnesses& lanes;
        double change, lowest, highest, gain;
    };
    const Case cases[] = {
        { "unlimited, louder", linear, 2.5, -30.0, 30.0, 2.5 },
        { "unlimited, quieter", linear, -6.5, -30.0, 30.0, -6.5 },
        { "unlimited, the range ends first", linear, 4.0, -30.0, 3.0, 3.0 },
        { "held, between the rungs", holding, 1.0, -30.0, 30.0, 2.5 },
        { "held, past the ladder's top", holding, 9.0, -30.0, 30.0, 13.0 },
        { "bent back, on the rising side", bent, 1.0, -30.0, 30.0, 2.0 },
        { "bent back, where only the top reached before", bent, 1.4, -30.0, 30.0, 2.8 },
        { "bent back, out of reach: the loudest gain", bent, 2.0, -30.0, 30.0, 3.0 },
        { "no change", linear, 0.0, -30.0, 30.0, 0.0 },
        { "the range leaves out the present gain", linear, 0.5, 1.0, 30.0, 1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (LimiterLoudnessModel::gainForLoudnessChange (c.lanes, c.change, c.lowest, c.highest), c.gain, 1.0e-9);
    }
}

TEST (LimiterLoudnessModel, TheMostItVouchesForIsTheLoudestRungNotTheTopOne)
{
    EXPECT_NEAR (LimiterLoudnessModel::largestLoudnessChangeDb (lanesFrom (bentBack)), 1.5, 1.0e-9);
    EXPECT_NEAR (LimiterLoudnessModel::largestLoudnessChangeDb (lanesFrom ([] (double g) { return g <= 0.0 ? g : 0.4 * g; })), 0.4 * 13.0, 1.0e-9);
}
