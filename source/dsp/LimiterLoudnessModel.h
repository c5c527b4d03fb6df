#pragma once

#include "dsp/KWeighting.h"
#include "dsp/LoudnessHistogram.h"
#include "dsp/SlidingWindowMaximum.h"

#include <array>
#include <vector>

namespace quorvel
{
/** Takes what enters the limiters, chunk by chunk: the signal, each sample's peak as the limiter
    sees it (the largest magnitude of its oversampled values over the channels) and the threshold
    (linear) the limiters hold it to. Called on the audio thread: never allocates, never waits. */
class LimiterInputTap
{
public:
    virtual ~LimiterInputTap() = default;
    virtual void add (const float* const* channels, const float* peaks, int numSamples, float threshold) noexcept = 0;
};

/** How the loudness of a pass through the limiters moves when the gain in front of them changes.

    The limiters add loudness only where they do not hold the signal down, so a gain change of
    g dB moves the loudness by less than g. To know by how much, the signal entering the
    limiters runs through a model of the look-ahead limiter at the base rate (the window's peak
    over the look-ahead of the oversampled peaks, instant attack, one-pole release: the
    limiter's own arithmetic, a sample at a time instead of four) at a
    ladder of gain offsets side by side, each lane adding up the K-weighted energy its output
    would have. The loudness change at an offset is the ratio of its lane's energy to the
    unchanged lane's; between the rungs it is interpolated.

    It models the change only: the measured loudness anchors it. Gating is left out (the gated
    blocks carry nearly all of a song's energy), as is the true-peak limiter's last fraction of a
    decibel.

    Threads: `prepare` while no other call runs; `add` on one thread; the loudnesses are plain
    values the owner publishes. Never allocates after `prepare`. */
class LimiterLoudnessModel final : public LimiterInputTap
{
public:
    static constexpr int numLanes = 24;
    /** Each lane's gated loudness (LUFS; -infinity while no block passes the gates). */
    using Loudnesses = std::array<double, numLanes>;

    /** The gain offsets (dB) of the lanes, rising; lane `unchangedLane` is 0 dB. */
    static const std::array<float, numLanes>& laneOffsetsDb() noexcept;
    static constexpr int unchangedLane = 13;

    /** Sizes the model for a rate, 1 or 2 channels and the limiter's look-ahead at the base rate
        (samples); resets. May allocate. */
    void prepare (double sampleRate, int numChannels, int lookaheadSamples);

    /** Forgets everything added. */
    void reset() noexcept;

    /** Adds the next samples entering the limiters, which limit towards `threshold` (linear);
        `peaks` holds each sample's peak as the limiter sees it (the largest magnitude of its
        oversampled values over the channels). */
    void add (const float* const* channels, const float* peaks, int numSamples, float threshold) noexcept override;

    /** The lanes' gated loudnesses so far. Walks the histograms: not for every sample. */
    Loudnesses getLoudnesses() const noexcept;

    /** The loudness change (dB) a gain change of `gainDb` brings through the limiters, for the
        `lanes`; 0 when nothing passed the gates. Beyond the ladder's ends, the end rung's. */
    static double loudnessChangeDb (const Loudnesses& lanes, double gainDb) noexcept;

    /** The gain change (dB, within the range given and the ladder) nearest to none that changes
        the loudness by `changeDb`; where no gain in the range gets there, the one that comes
        closest (the end of the range, unless gating bends the curve back before it). */
    static double gainForLoudnessChange (const Loudnesses& lanes, double changeDb, double lowestGainDb, double highestGainDb) noexcept;

    /** The largest loudness change any gain on the ladder brings: the most this model vouches for. */
    static double largestLoudnessChangeDb (const Loudnesses& lanes) noexcept;

private:
    void weighPowers (const float* const* input, int start, int n, float* delayed) noexcept;
    void followLanes (const float* ratios, const float* powers, int n) noexcept;
    void endStep() noexcept;

    std::array<LoudnessHistogram, numLanes> histograms;
    std::array<std::array<double, 4>, numLanes> steps {}; // the lanes' energies of the last four 100 ms steps
    alignas (16) float stepSums[numLanes] {};
    int framesPer100ms = 4800, framesToStepEnd = 4800, stepsDone = 0;
    KWeighting weighting;
    double filterState[2][5] {};
    int channels = 2;
    float release = 0.99f;
    alignas (16) float laneGains[numLanes] {};
    alignas (16) float laneInverseDrive[numLanes] {};
    double laneDrive[numLanes] {}; // each lane's offset as a power ratio

    SlidingWindowMaximum window;
    std::vector<float> delayedPower; // the K-weighted powers, delayed by the look-ahead
    int delayLength = 1, delayPos = 0;
    bool wide = false; // the lanes in eight-float registers
};
} // namespace quorvel
