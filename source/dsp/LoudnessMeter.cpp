#include "dsp/LoudnessMeter.h"

#include "dsp/KWeighting.h"
#include "dsp/LoudnessHistogram.h"
#include "dsp/SimdLanes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvel
{
using namespace simd;

namespace
{
    /** Results smaller than the smallest normal double become 0 while the filters run, as in the
    reference meter (it keeps the filter states from crawling through denormals). */
    class FlushToZeroScope
    {
    public:
#if QUORVEL_SSE2
        FlushToZeroScope() noexcept
            : saved (_mm_getcsr())
        {
            _mm_setcsr (saved | 0x8000u);
        }
        ~FlushToZeroScope()
        {
            _mm_setcsr (saved);
        }

    private:
        unsigned int saved;
#endif
    };
} // namespace

//==============================================================================
void LoudnessMeter::prepare (int newNumChannels, double sampleRate, bool measurePeaksToo)
{
    LoudnessHistogramBins::get(); // the shared table is built here, never on the audio thread

    numChannels = std::clamp (newNumChannels, 1, maxChannels);
    peaksMeasured = measurePeaksToo;

    const auto rate = static_cast<unsigned long> (std::max (16.0, sampleRate) + 0.5);
    framesPer100ms = (rate + 5) / 10;
    filteredFrames = rate * 400 / 1000;
    if (filteredFrames % framesPer100ms != 0)
        filteredFrames += framesPer100ms - filteredFrames % framesPer100ms;
    filtered.assign (2 * filteredFrames, 0.0);

    const auto weighting = KWeighting::forRate (rate);
    std::copy (weighting.b, weighting.b + 5, b);
    std::copy (weighting.a, weighting.a + 5, a);

    interpolator.design (TruePeakInterpolator::factorForRate (static_cast<double> (rate)));
    screen.prepare (interpolator);

    reset();
}

void LoudnessMeter::reset() noexcept
{
    for (auto& state : filterState)
        std::fill (std::begin (state), std::end (state), 0.0);

    std::fill (filtered.begin(), filtered.end(), 0.0);
    writeFrame = 0;
    framesToNextBlock = 4 * framesPer100ms;
    framesToStepEnd = framesPer100ms;
    for (auto& step : stepSquares)
        std::fill (std::begin (step), std::end (step), 0.0);
    std::fill (std::begin (runningStep), std::end (runningStep), 0.0);
    newestStep = 3;
    histogram.clear();

    for (int ch = 0; ch < maxChannels; ++ch)
        samplePeak[ch] = truePeak[ch] = 0.0;

    screen.reset();
}

/** The K-weighting of one meter over a run of frames that crosses no step: the filter's state and
    the step's running squares held in registers while the run lasts. */
struct LoudnessMeter::WeightingRun
{
    WeightingRun (LoudnessMeter& m, const float* const* channels, int offset) noexcept
        : meter (m),
          first (channels[0] + offset),
          second (m.numChannels > 1 ? channels[1] + offset : nullptr),
          out (m.filtered.data() + 2 * m.writeFrame),
          a1 (splat (m.a[1])),
          a2 (splat (m.a[2])),
          a3 (splat (m.a[3])),
          a4 (splat (m.a[4])),
          b0 (splat (m.b[0])),
          b1 (splat (m.b[1])),
          b2 (splat (m.b[2])),
          b3 (splat (m.b[3])),
          b4 (splat (m.b[4])),
          v0 (pairOf (m.filterState[0][0], m.filterState[1][0])),
          v1 (pairOf (m.filterState[0][1], m.filterState[1][1])),
          v2 (pairOf (m.filterState[0][2], m.filterState[1][2])),
          v3 (pairOf (m.filterState[0][3], m.filterState[1][3])),
          v4 (pairOf (m.filterState[0][4], m.filterState[1][4])),
          squares (load (m.runningStep))
    {
    }

    /** Frame k of the run: direct form II, as the reference meter computes it. */
    void step (int k) noexcept
    {
        const DoublePair x = pairOf (static_cast<double> (first[k]), second != nullptr ? static_cast<double> (second[k]) : 0.0);
        v0 = x - a1 * v1 - a2 * v2 - a3 * v3 - a4 * v4;
        const DoublePair y = b0 * v0 + b1 * v1 + b2 * v2 + b3 * v3 + b4 * v4;
        store (out + 2 * k, y);
        squares = squares + y * y;
        v4 = v3;
        v3 = v2;
        v2 = v1;
        v1 = v0;
    }

    void finish() noexcept
    {
        store (meter.runningStep, squares);
        for (int ch = 0; ch < maxChannels; ++ch)
        {
            meter.filterState[ch][0] = lane (v0, ch);
            meter.filterState[ch][1] = lane (v1, ch);
            meter.filterState[ch][2] = lane (v2, ch);
            meter.filterState[ch][3] = lane (v3, ch);
            meter.filterState[ch][4] = lane (v4, ch);
        }
    }

    LoudnessMeter& meter;
    const float* first;
    const float* second;
    double* out;
    const DoublePair a1, a2, a3, a4, b0, b1, b2, b3, b4;
    DoublePair v0, v1, v2, v3, v4, squares;
};

template <std::size_t count, std::size_t... index>
std::array<LoudnessMeter::WeightingRun, count> LoudnessMeter::makeRuns (const std::array<LoudnessMeter*, count>& meters,
                                                                        const std::array<const float* const*, count>& channels, int offset,
                                                                        std::index_sequence<index...>) noexcept
{
    return { WeightingRun (*meters[index], channels[index], offset)... };
}

void LoudnessMeter::addFrames (const float* const* channels, int numFrames) noexcept
{
    if (! isPrepared() || numFrames <= 0)
        return;

    for (int done = 0; done < numFrames;)
    {
        const int n = std::min (numFrames - done, framesToBoundary());
        {
            const FlushToZeroScope flushToZero;
            if (peaksMeasured)
                measurePeaks (channels, done, n);
            WeightingRun run (*this, channels, done);
            for (int k = 0; k < n; ++k)
                run.step (k);
            run.finish();
        }
        done += n;
        advance (n);
    }
}

template <std::size_t count>
void LoudnessMeter::addFramesTogether (const std::array<LoudnessMeter*, count>& meters, const std::array<const float* const*, count>& channels,
                                       int numFrames) noexcept
{
    for (auto* meter : meters)
        if (! meter->isPrepared())
        {
            for (std::size_t i = 0; i < count; ++i)
                meters[i]->addFrames (channels[i], numFrames);
            return;
        }

    for (int done = 0; done < numFrames;)
    {
        int n = numFrames - done;
        for (auto* meter : meters)
            n = std::min (n, meter->framesToBoundary());
        {
            const FlushToZeroScope flushToZero;
            for (std::size_t i = 0; i < count; ++i)
                if (meters[i]->peaksMeasured)
                    meters[i]->measurePeaks (channels[i], done, n);
            // The recursions in one loop: each waits on its own last frame, not on the others.
            std::array<WeightingRun, count> runs = makeRuns (meters, channels, done, std::make_index_sequence<count>());
            for (int k = 0; k < n; ++k)
                for (auto& run : runs)
                    run.step (k);
            for (auto& run : runs)
                run.finish();
        }
        done += n;
        for (auto* meter : meters)
            meter->advance (n);
    }
}

void LoudnessMeter::addFramesSideBySide (LoudnessMeter& a, const float* const* aChannels, LoudnessMeter& b, const float* const* bChannels,
                                         int numFrames) noexcept
{
    addFramesTogether<2> ({ &a, &b }, { aChannels, bChannels }, numFrames);
}

void LoudnessMeter::addFramesSideBySide (LoudnessMeter& a, const float* const* aChannels, LoudnessMeter& b, const float* const* bChannels,
                                         LoudnessMeter& c, const float* const* cChannels, int numFrames) noexcept
{
    addFramesTogether<3> ({ &a, &b, &c }, { aChannels, bChannels, cChannels }, numFrames);
}

int LoudnessMeter::framesToBoundary() const noexcept
{
    return static_cast<int> (std::min ({ framesToNextBlock, framesToStepEnd, static_cast<std::size_t> (1 << 30) }));
}

void LoudnessMeter::advance (int n) noexcept
{
    writeFrame += static_cast<std::size_t> (n);
    framesToNextBlock -= static_cast<std::size_t> (n);
    framesToStepEnd -= static_cast<std::size_t> (n);

    if (framesToStepEnd == 0)
    {
        std::copy (std::begin (runningStep), std::end (runningStep), stepSquares[newestStep = (newestStep + 1) % 4]);
        std::fill (std::begin (runningStep), std::end (runningStep), 0.0);
        framesToStepEnd = framesPer100ms;
    }

    if (framesToNextBlock == 0)
    {
        // A new 400 ms gating block every 100 ms, made of the last four steps' sums.
        histogram.add (energyOfLastFourSteps());

        framesToNextBlock = framesPer100ms;
        if (writeFrame == filteredFrames)
            writeFrame = 0;
    }
}


void LoudnessMeter::measurePeaks (const float* const* channels, int offset, int numFrames) noexcept
{
    const float* first = channels[0] + offset;
    const float* second = numChannels > 1 ? channels[1] + offset : nullptr;

    DoublePair samples = pairOf (samplePeak[0], samplePeak[1]);
    DoublePair interpolated = pairOf (truePeak[0], truePeak[1]);

    // Frames are taken in groups. No interpolated value can be larger than the largest sample it
    // reads times the largest sum of a phase's coefficient magnitudes; when that bound (with room
    // for the rounding to single precision) stays at or under the true peak held so far in both
    // channels, the group's interpolation cannot raise it and is left out. The result is the same
    // maximum, at a fraction of the work once the signal has shown its peaks.
    constexpr int groupLength = 16;
    const double bound = interpolator.getLargestWeightSum() * (1.0 + 1.0e-6);

    // Within a group that is interpolated, each frame is screened first in single precision: a
    // frame whose screened values stay under the peaks held by more than the screen's error
    // cannot raise them, and its exact sums are left out; any other frame (one near a peak, or
    // one that reads a sample that is not finite) is summed exactly. The maximum is the same.
    constexpr double screenFloor = 1.0e-30; // room for values flushed to zero

    for (int groupStart = 0; groupStart < numFrames; groupStart += groupLength)
    {
        const int count = std::min (numFrames - groupStart, groupLength);
        const float* groupFirst = first + groupStart;
        const float* groupSecond = second != nullptr ? second + groupStart : nullptr;

        double loudest[2] = { 0.0, 0.0 };
        for (int k = 0; k < count; ++k)
        {
            const DoublePair x = pairOf (static_cast<double> (groupFirst[k]), groupSecond != nullptr ? static_cast<double> (groupSecond[k]) : 0.0);
            samples = larger (magnitude (x), samples);
            loudest[0] = std::max (loudest[0], std::abs (lane (x, 0)));
            loudest[1] = std::max (loudest[1], std::abs (lane (x, 1)));
        }

        if (interpolator.getFactor() == 0)
            continue;

        screen.add (groupFirst, groupSecond, count);
        float before[2];
        screen.loudestBefore (before[0], before[1]);
        loudest[0] = std::max (loudest[0], static_cast<double> (before[0]));
        loudest[1] = std::max (loudest[1], static_cast<double> (before[1]));
        if (! (loudest[0] * bound > lane (interpolated, 0) || loudest[1] * bound > lane (interpolated, 1)))
            continue;

        const double slack[2] = { TruePeakScreen::tolerance * loudest[0] * bound + screenFloor,
                                  TruePeakScreen::tolerance * loudest[1] * bound + screenFloor };
        float screened[2][groupLength];
        screen.screenAdded (screened[0], screened[1]);
        for (int k = 0; k < count; ++k)
        {
            const bool under = screened[0][k] + slack[0] <= lane (interpolated, 0)
                && (second == nullptr || screened[1][k] + slack[1] <= lane (interpolated, 1));
            if (! under)
                interpolated = larger (exactlyInterpolated (k), interpolated);
        }
    }

    for (int ch = 0; ch < numChannels; ++ch)
    {
        samplePeak[ch] = lane (samples, ch);
        truePeak[ch] = lane (interpolated, ch);
    }
}

DoublePair LoudnessMeter::exactlyInterpolated (int frame) const noexcept
{
    // Each phase sums its taps from the newest frame back, in double precision, and its result is
    // rounded to single precision before its magnitude counts.
    DoublePair largest = splat (0.0);
    for (int p = 0; p < interpolator.getFactor(); ++p)
    {
        const auto sum = TruePeakInterpolator::sum (interpolator.getPhase (p), splat (0.0), [this, frame] (int delay, double weight)
                                                    { return lowerToDoubles (load (screen.frame (frame, delay))) * splat (weight); });
        largest = larger (magnitude (roundedToFloat (sum)), largest);
    }
    return largest;
}

double LoudnessMeter::energyOfLastFrames (std::size_t frames) const noexcept
{
    // Each channel's squares summed from the oldest frame to the newest (when the block wraps
    // around the ring: the part at its start first, then the part at its end), channels added in
    // order, then divided by the block length.
    const double* d = filtered.data();
    DoublePair sum = splat (0.0);

    const auto accumulate = [&] (std::size_t from, std::size_t to)
    {
        for (std::size_t i = from; i < to; ++i)
        {
            const DoublePair x = load (d + 2 * i);
            sum = sum + x * x;
        }
    };

    if (writeFrame < frames)
    {
        accumulate (0, writeFrame);
        accumulate (filteredFrames - (frames - writeFrame), filteredFrames);
    }
    else
    {
        accumulate (writeFrame - frames, writeFrame);
    }

    double total = 0.0;
    for (int ch = 0; ch < numChannels; ++ch)
        total += lane (sum, ch);

    return total / static_cast<double> (frames);
}

double LoudnessMeter::energyOfLastFourSteps() const noexcept
{
    // Each channel's step sums from the oldest step to the newest, channels added in order, then
    // divided by the block length. The gating reads only the 0.1 LU bin a block falls in, so
    // adding four 100 ms sums instead of 400 ms of squares one by one leaves it unchanged but at
    // a bin's very edge.
    DoublePair sum = splat (0.0);
    for (int i = 1; i <= 4; ++i)
        sum = sum + load (stepSquares[(newestStep + i) % 4]);

    double total = 0.0;
    for (int ch = 0; ch < numChannels; ++ch)
        total += lane (sum, ch);

    return total / static_cast<double> (4 * framesPer100ms);
}

double LoudnessMeter::energyOfLast400ms() const noexcept
{
    // The oldest stored step's newest frames (as many as the running step has yet to take), the
    // three newer steps' sums and the running step's: each channel's squares over the last 400 ms,
    // with an eighth of the additions of summing them one by one on average.
    if (filteredFrames != 4 * framesPer100ms)
        return energyOfLastFrames (4 * framesPer100ms);

    const std::size_t tail = framesToStepEnd == framesPer100ms ? 0 : framesToStepEnd;
    const std::size_t oldest = writeFrame % filteredFrames; // the window's first frame in the ring
    const double* d = filtered.data();
    DoublePair sum = tail == 0 ? load (stepSquares[(newestStep + 1) % 4]) : splat (0.0);
    const auto accumulate = [&] (std::size_t from, std::size_t to)
    {
        for (std::size_t i = from; i < to; ++i)
        {
            const DoublePair x = load (d + 2 * i);
            sum = sum + x * x;
        }
    };
    const std::size_t firstRun = std::min (tail, filteredFrames - oldest);
    accumulate (oldest, oldest + firstRun);
    accumulate (0, tail - firstRun);

    for (int i = 2; i <= 4; ++i)
        sum = sum + load (stepSquares[(newestStep + i) % 4]);
    sum = sum + load (runningStep);

    double total = 0.0;
    for (int ch = 0; ch < numChannels; ++ch)
        total += lane (sum, ch);
    return total / static_cast<double> (4 * framesPer100ms);
}

double LoudnessMeter::getMomentaryLoudness() const noexcept
{
    if (! isPrepared())
        return -std::numeric_limits<double>::infinity();

    const double energy = energyOfLast400ms();
    if (energy <= 0.0)
        return -std::numeric_limits<double>::infinity();

    return energyToLoudness (energy);
}

double LoudnessMeter::getIntegratedLoudness() const noexcept
{
    const LoudnessMeter* self = this;
    return getIntegratedLoudness (&self, 1);
}

double LoudnessMeter::getIntegratedLoudness (const LoudnessMeter* const* meters, std::size_t numMeters) noexcept
{
    return LoudnessHistogram::gatedLoudness (numMeters, [meters] (std::size_t m) { return meters[m] != nullptr ? &meters[m]->histogram : nullptr; });
}

double LoudnessMeter::getEnergyOfLast100ms() const noexcept
{
    if (! isPrepared())
        return 0.0;
    // At a step's end its sum is the newest step's squares added in the same order.
    if (framesToStepEnd == framesPer100ms)
    {
        const double* step = stepSquares[newestStep];
        return (step[0] + (numChannels > 1 ? step[1] : 0.0)) / static_cast<double> (framesPer100ms);
    }
    return energyOfLastFrames (framesPer100ms);
}

double LoudnessMeter::getTruePeak (int channel) const noexcept
{
    if (channel < 0 || channel >= numChannels)
        return 0.0;

    return truePeak[channel] > samplePeak[channel] ? truePeak[channel] : samplePeak[channel];
}

double LoudnessMeter::getSamplePeak (int channel) const noexcept
{
    return channel >= 0 && channel < numChannels ? samplePeak[channel] : 0.0;
}
} // namespace quorvel
