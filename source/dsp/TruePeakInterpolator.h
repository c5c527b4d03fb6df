#pragma once

#include <array>

namespace quorvel
{
/** The true-peak interpolator of ITU-R BS.1770 as libebur128 builds it, the one the plug-in's
    meters, its true-peak limiter and quorvel-master's readings all use: a 49-tap Hann-windowed
    sinc split into one phase per output point (4 points per sample below 96 kHz, 2 below
    192 kHz), weights of 1e-6 or less left out. Each phase is a list of (delay, weight) taps,
    delay 0 being the newest sample, in the order they are summed. */
class TruePeakInterpolator
{
public:
    static constexpr int numTaps = 49;
    static constexpr int maxTapsPerPhase = 25; // at 2 points per sample

    struct Phase
    {
        int numTaps = 0;
        std::array<int, maxTapsPerPhase> delays {};
        std::array<double, maxTapsPerPhase> weights {};
    };

    /** Points per sample for a rate: 4 below 96 kHz, 2 below 192 kHz, else 0 (no interpolation). */
    static int factorForRate (double sampleRate) noexcept;

    /** Builds the phases for 4 or 2 points per sample (0: none). */
    void design (int pointsPerSample);

    int getFactor() const noexcept { return factor; }

    /** How many samples, the newest included, a phase reads. */
    int getLength() const noexcept { return length; }

    const Phase& getPhase (int index) const noexcept { return phases[static_cast<std::size_t> (index)]; }

    /** The largest sum of a phase's weight magnitudes: no phase's value exceeds the largest sample
        it reads times this. */
    double getLargestWeightSum() const noexcept { return largestWeightSum; }

    /** The weight phase `phase` gives the sample `delay` steps before the newest (0 where the phase
        has no such tap). */
    double getWeight (int delay, int phase) const noexcept
    {
        return weightsByDelay[static_cast<std::size_t> (delay)][static_cast<std::size_t> (phase)];
    }

    /** A phase's value: `zero` plus every tap's `term (delay, weight)` (the weight times the
        sample `delay` steps before the newest, in whatever precision and lanes the caller works),
        added in the phase's order. All readings sum this way, so they agree to the bit. */
    template <typename Value, typename Term>
    static Value sum (const Phase& phase, Value zero, Term&& term) noexcept
    {
        Value total = zero;
        for (int t = 0; t < phase.numTaps; ++t)
            total = addTap (total, term (phase.delays[static_cast<std::size_t> (t)], phase.weights[static_cast<std::size_t> (t)]));
        return total;
    }

    /** Every phase's value for the same samples at once (values[p] for phase p), the taps taken
        by delay, newest first, each phase's in its order: a tap a phase leaves out adds an exact
        zero, so for finite samples each value has the bits `sum` gives, and a loop over the
        samples serves all phases. `term (delay, weight)` as for `sum`. The design's points per
        sample and length are given at compile time (the loops unroll); they must be this one's. */
    template <int pointsPerSample, int samplesRead, typename Value, typename Term>
    void sumEveryPhase (Value zero, Term&& term, Value (&values)[pointsPerSample]) const noexcept
    {
        static_assert (pointsPerSample <= 4 && samplesRead <= maxTapsPerPhase);
        for (int p = 0; p < pointsPerSample; ++p)
            values[p] = zero;
        for (int d = 0; d < samplesRead; ++d)
            for (int p = 0; p < pointsPerSample; ++p)
                values[p] = addTap (values[p], term (d, weightsByDelay[static_cast<std::size_t> (d)][static_cast<std::size_t> (p)]));
    }

    /** One tap's weighted sample added to a phase's running value: every reading, the plug-in's
        and the tool's longer ones alike, builds its values tap by tap through this. */
    template <typename Value>
    static Value addTap (Value runningValue, Value weightedSample) noexcept
    {
        return runningValue + weightedSample;
    }

private:
    int factor = 0, length = 0;
    std::array<Phase, 4> phases {};
    std::array<std::array<double, 4>, maxTapsPerPhase> weightsByDelay {}; // 0 where a phase has no tap
    double largestWeightSum = 0.0;
};
} // namespace quorvel
