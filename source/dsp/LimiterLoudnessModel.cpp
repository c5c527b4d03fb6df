#include "dsp/LimiterLoudnessModel.h"

#include "dsp/SimdLanes.h"
#include "dsp/WideKernels.h"

#include <algorithm>
#include <cmath>

namespace quorvel
{
const std::array<float, LimiterLoudnessModel::numLanes>& LimiterLoudnessModel::laneOffsetsDb() noexcept
{
    static const std::array<float, numLanes> offsets { -18.0f, -15.0f, -12.0f, -10.0f, -8.0f, -7.0f, -6.0f, -5.0f, -4.0f, -3.0f, -2.0f, -1.0f,
                                                       -0.5f,  0.0f,   0.5f,   1.0f,   2.0f,  3.0f,  4.0f,  5.0f,  6.0f,  8.0f,  10.0f, 13.0f };
    return offsets;
}

void LimiterLoudnessModel::prepare (double sampleRate, int numChannels, int lookaheadSamples)
{
    channels = std::clamp (numChannels, 1, 2);
    const auto rate = static_cast<unsigned long> (std::max (16.0, sampleRate) + 0.5);
    weighting = KWeighting::forRate (rate);
    release = static_cast<float> (std::exp (-1.0 / (static_cast<double> (rate) * 0.09)));
    framesPer100ms = static_cast<int> ((rate + 5) / 10);
    delayLength = std::max (0, lookaheadSamples) + 1;
    delayedPower.assign (static_cast<std::size_t> (delayLength), 0.0f);
    wide = wide::enabled();
    window.prepare (std::max (0, lookaheadSamples));
    for (int lane = 0; lane < numLanes; ++lane)
    {
        laneInverseDrive[lane] = static_cast<float> (std::pow (10.0, -0.05 * laneOffsetsDb()[(size_t) lane]));
        laneDrive[lane] = std::pow (10.0, 0.1 * laneOffsetsDb()[(size_t) lane]);
    }
    reset();
}

void LimiterLoudnessModel::reset() noexcept
{
    for (auto& histogram : histograms)
        histogram.clear();
    for (auto& lane : steps)
        lane.fill (0.0);
    std::fill (std::begin (stepSums), std::end (stepSums), 0.0f);
    framesToStepEnd = framesPer100ms;
    stepsDone = 0;
    for (auto& state : filterState)
        std::fill (std::begin (state), std::end (state), 0.0);
    std::fill (delayedPower.begin(), delayedPower.end(), 0.0f);
    std::fill (std::begin (laneGains), std::end (laneGains), 1.0f);
    delayPos = 0;
    window.reset();
}

void LimiterLoudnessModel::add (const float* const* input, const float* samplePeaks, int numSamples, float threshold) noexcept
{
    using simd::DoublePair;
    using simd::FloatQuad;
    if (delayedPower.empty() || ! (threshold > 0.0f))
        return;

    constexpr int sliceLength = 256;
    float maxima[sliceLength], ratios[sliceLength], powers[sliceLength];

    for (int start = 0; start < numSamples; start += sliceLength)
    {
        const int n = std::min (sliceLength, numSamples - start);

        // Each sample's target ratio: the window's peak over the threshold.
        window.pushBlock (samplePeaks + start, maxima, n);
        for (int k = 0; k < n; ++k)
            ratios[k] = threshold / maxima[k];

        // The K-weighted power of each sample, weighed when its gain is known: the gain the window
        // decides now applies to the sample one look-ahead back.
        weighPowers (input, start, n, powers);

        // The lanes, in runs that end with the 100 ms steps.
        for (int k = 0; k < n;)
        {
            const int run = std::min (n - k, framesToStepEnd);
            followLanes (ratios + k, powers + k, run);
            k += run;
            framesToStepEnd -= run;
            if (framesToStepEnd == 0)
                endStep();
        }
    }
}

void LimiterLoudnessModel::weighPowers (const float* const* input, int start, int n, float* delayed) noexcept
{
    using simd::DoublePair;
    const DoublePair a1 = simd::splat (weighting.a[1]), a2 = simd::splat (weighting.a[2]), a3 = simd::splat (weighting.a[3]),
                     a4 = simd::splat (weighting.a[4]);
    const DoublePair b0 = simd::splat (weighting.b[0]), b1 = simd::splat (weighting.b[1]), b2 = simd::splat (weighting.b[2]),
                     b3 = simd::splat (weighting.b[3]), b4 = simd::splat (weighting.b[4]);
    DoublePair v1 = simd::pairOf (filterState[0][1], filterState[1][1]), v2 = simd::pairOf (filterState[0][2], filterState[1][2]);
    DoublePair v3 = simd::pairOf (filterState[0][3], filterState[1][3]), v4 = simd::pairOf (filterState[0][4], filterState[1][4]);

    for (int k = 0; k < n; ++k)
    {
        const DoublePair x = simd::pairOf (static_cast<double> (input[0][start + k]), channels > 1 ? static_cast<double> (input[1][start + k]) : 0.0);
        // The newest state's term last: the recursion waits on one product and one subtraction
        // (a model needs the filter's response, not the meters' order of operations to the bit).
        const DoublePair v0 = x - a4 * v4 - a3 * v3 - a2 * v2 - a1 * v1;
        const DoublePair y = b0 * v0 + b1 * v1 + b2 * v2 + b3 * v3 + b4 * v4;
        v4 = v3;
        v3 = v2;
        v2 = v1;
        v1 = v0;
        const DoublePair squares = y * y;
        const double power = simd::lane (squares, 0) + simd::lane (squares, 1);

        const int read = delayPos + 1 == delayLength ? 0 : delayPos + 1;
        delayed[k] = delayedPower[(size_t) read];
        delayedPower[(size_t) delayPos] = static_cast<float> (power);
        delayPos = read;
    }

    // A state that sank under the smallest normal double stays 0 (it would crawl through
    // denormals in silence otherwise).
    const auto flushed = [] (double value) { return std::abs (value) < 1.0e-30 ? 0.0 : value; };
    for (int ch = 0; ch < 2; ++ch)
    {
        filterState[ch][1] = flushed (simd::lane (v1, ch));
        filterState[ch][2] = flushed (simd::lane (v2, ch));
        filterState[ch][3] = flushed (simd::lane (v3, ch));
        filterState[ch][4] = flushed (simd::lane (v4, ch));
    }
}

void LimiterLoudnessModel::followLanes (const float* ratios, const float* powers, int n) noexcept
{
    // Each lane's limiter: the target gain for the window's peak driven by the lane's offset,
    // instant attack, one-pole release; its gain squared weighs the sample's power. Half the lanes
    // at a time, so that their gains, sums and drives stay in registers.
    if (wide)
    {
        wide::followModelLanes (ratios, powers, n, laneInverseDrive, release, laneGains, stepSums);
        return;
    }
    using simd::FloatQuad;
    constexpr int quadsAtOnce = numLanes / 8;
    const FloatQuad one = simd::splat (1.0f), rel = simd::splat (release), attackShare = simd::splat (1.0f - release);
    for (int half = 0; half < 2; ++half)
    {
        FloatQuad gains[quadsAtOnce], sums[quadsAtOnce], inverseDrive[quadsAtOnce];
        for (int q = 0; q < quadsAtOnce; ++q)
        {
            const int lane = 4 * (half * quadsAtOnce + q);
            gains[q] = simd::load (laneGains + lane);
            sums[q] = simd::load (stepSums + lane);
            inverseDrive[q] = simd::load (laneInverseDrive + lane);
        }
        for (int k = 0; k < n; ++k)
        {
            const FloatQuad ratio = simd::splat (ratios[k]), delayed = simd::splat (powers[k]);
            for (int q = 0; q < quadsAtOnce; ++q)
            {
                const FloatQuad target = simd::smaller (ratio * inverseDrive[q], one);
                gains[q] = simd::smaller (target, attackShare * target + rel * gains[q]);
                sums[q] = sums[q] + delayed * gains[q] * gains[q];
            }
        }
        for (int q = 0; q < quadsAtOnce; ++q)
        {
            const int lane = 4 * (half * quadsAtOnce + q);
            simd::store (laneGains + lane, gains[q]);
            simd::store (stepSums + lane, sums[q]);
        }
    }
}

void LimiterLoudnessModel::endStep() noexcept
{
    // A 400 ms gating block every 100 ms, as the loudness meter makes them, in each lane.
    ++stepsDone;
    for (int lane = 0; lane < numLanes; ++lane)
    {
        auto& last = steps[(size_t) lane];
        last[(size_t) (stepsDone % 4)] = static_cast<double> (stepSums[lane]);
        stepSums[lane] = 0.0f;
        if (stepsDone >= 4)
        {
            histograms[(size_t) lane].add ((last[0] + last[1] + last[2] + last[3]) / (4.0 * framesPer100ms) * laneDrive[lane]);
        }
    }
    framesToStepEnd = framesPer100ms;
}

LimiterLoudnessModel::Loudnesses LimiterLoudnessModel::getLoudnesses() const noexcept
{
    Loudnesses loudnesses {};
    for (int lane = 0; lane < numLanes; ++lane)
        loudnesses[(size_t) lane] = histograms[(size_t) lane].gatedLoudness();
    return loudnesses;
}

double LimiterLoudnessModel::loudnessChangeDb (const Loudnesses& lanes, double gainDb) noexcept
{
    const auto& offsets = laneOffsetsDb();
    const double unchanged = lanes[(size_t) unchangedLane];
    if (! std::isfinite (unchanged))
        return 0.0;
    // A lane with nothing over the gates reads as far under as its offset puts it.
    const auto changeAt = [&] (int lane)
    {
        const double loudness = lanes[(size_t) lane];
        return std::isfinite (loudness) ? loudness - unchanged : std::min (0.0, (double) offsets[(size_t) lane]) - 70.0;
    };

    if (gainDb <= offsets.front())
        return changeAt (0);
    if (gainDb >= offsets.back())
        return changeAt (numLanes - 1);
    int upper = 1;
    while (offsets[(size_t) upper] < gainDb)
        ++upper;
    const double low = offsets[(size_t) (upper - 1)], high = offsets[(size_t) upper];
    const double t = (gainDb - low) / (high - low);
    return changeAt (upper - 1) + t * (changeAt (upper) - changeAt (upper - 1));
}

double LimiterLoudnessModel::largestLoudnessChangeDb (const Loudnesses& lanes) noexcept
{
    // Not always the top rung's: where the limiters hold the loud passages, more drive lifts quiet
    // blocks over the relative gate, and the gated loudness can fall again.
    double largest = 0.0;
    for (const float offset : laneOffsetsDb())
        if (offset >= 0.0f)
            largest = std::max (largest, loudnessChangeDb (lanes, offset));
    return largest;
}

double LimiterLoudnessModel::gainForLoudnessChange (const Loudnesses& lanes, double changeDb, double lowestGainDb, double highestGainDb) noexcept
{
    // The change is linear between the rungs, so walking them from the present gain towards the
    // change wanted finds the nearest crossing exactly. The curve grows with the gain, but gating
    // can bend it back (see above): the nearest crossing is the one the search wants, and where
    // there is none, the gain that comes closest.
    const auto& offsets = laneOffsetsDb();
    const double low = std::max (lowestGainDb, (double) offsets.front());
    const double high = std::max (low, std::min (highestGainDb, (double) offsets.back()));
    const double start = std::clamp (0.0, low, high);
    double previousGain = start, previousChange = loudnessChangeDb (lanes, start);
    if (previousChange == changeDb)
        return start;
    const bool up = changeDb > previousChange;
    double closestGain = start, closestChange = previousChange;

    const auto reaches = [&] (double gain, double& crossing)
    {
        const double change = loudnessChangeDb (lanes, gain);
        if (up ? change >= changeDb : change <= changeDb)
        {
            crossing = previousGain + (changeDb - previousChange) / (change - previousChange) * (gain - previousGain);
            return true;
        }
        if (up ? change > closestChange : change < closestChange)
        {
            closestGain = gain;
            closestChange = change;
        }
        previousGain = gain;
        previousChange = change;
        return false;
    };

    double crossing = start;
    if (up)
    {
        for (const float offset : offsets)
            if (offset > start && offset < high && reaches (offset, crossing))
                return crossing;
        if (high > start && reaches (high, crossing))
            return crossing;
    }
    else
    {
        for (auto it = offsets.rbegin(); it != offsets.rend(); ++it)
            if (*it < start && *it > low && reaches (*it, crossing))
                return crossing;
        if (low < start && reaches (low, crossing))
            return crossing;
    }
    return closestGain;
}
} // namespace quorvel
