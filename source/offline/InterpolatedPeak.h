#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace quorvel::offline
{
/** A polyphase interpolator as a true-peak reading evaluates it: every output point reads a
    window of `window` consecutive samples (oldest first) and lies between window[centre] and
    window[centre + 1]; each phase is a weighted sum of window samples, taken in the order listed.
    The samples themselves (the phase at fraction 0) are not listed: every sample counts as it is. */
struct InterpolatorPhases
{
    struct Phase
    {
        double fraction = 0.5;                    // of a sample after window[centre]
        std::vector<std::pair<int, double>> taps; // window index, weight
    };

    int window = 0;
    int centre = 0;
    std::vector<Phase> phases;
};

/** How much larger than the samples an interpolator's output can get, bounded from a few cheap
    figures of the local signal, so that a peak reading need only evaluate the points that could
    beat the largest value found so far.

    Every phase h (a window kernel, the point at c + f) is split exactly as
        h = g + D3' s
    where g has four taps around the point (c - 1 ... c + 2) with the same moments of order 0, 1
    and 2 as h, and D3' s is the adjoint of the third difference (D3 w)[k] = w[k+3] - 3 w[k+2]
    + 3 w[k+1] - w[k] applied to a kernel s (so the point's value is g.w + s.(D3 w)); likewise
    g = a at c + b at c + 1 (the moments of order 0 and 1) + D2' q with q on c - 1 and c. Hence,
    for every phase,
        |h.w| <= AB max(|w[c]|, |w[c+1]|) + Q0 |D2 w[c-1]| + Q1 |D2 w[c]| + sum_k S[k] |D3 w[k]| + E max|w|
    with AB, Q0, Q1 and S[k] the largest |a| + |b|, |q| and |s[k]| over the phases, and E covering
    what the splits leave over in floating point and the rounding of the evaluation itself. The
    third differences of music are small next to its samples, so the bound stays within a
    fraction of a decibel of the samples; where it does not (content near half the sample rate,
    clipped edges), the points are simply evaluated. */
struct InterpolationBound
{
    /** `evaluationUnitRoundoff`: the unit roundoff of the arithmetic the phases are summed in
        (2^-24 in single precision, 2^-53 in double). */
    InterpolationBound (const InterpolatorPhases& phases, double evaluationUnitRoundoff);

    double ab = 0.0, q0 = 0.0, q1 = 0.0, sSum = 0.0, slack = 0.0;
    int sFirst = 0, sLast = 0;                  // S[k] is 0 outside [sFirst, sLast]
    std::vector<double> s;                      // S[k], k = 0 ... window - 4
    std::vector<float> sRoundedUp;              // the same, each rounded up to single precision
    std::vector<std::array<double, 4>> central; // g of every phase, on c - 1 ... c + 2
};

/** The largest magnitude of a signal and of its interpolation between the samples, read channel
    by channel as the signal streams by, equal to evaluating every phase at every point but
    evaluating only where InterpolationBound says a point could exceed the largest value so far.
    `Accumulator` is the type each phase is summed in (float or double); a phase's value counts
    as rounded to single precision.

    A point is evaluated when its whole window has arrived; before the first sample the window
    reads silence. Optionally the largest value of every stretch of `stepLength` points (and the
    samples arriving with them) is kept as well. */
template <typename Accumulator>
class InterpolatedPeakScan
{
public:
    InterpolatedPeakScan (const InterpolatorPhases& phases, int numChannels);

    /** Keeps the largest value of every `stepLength` points from now on (0: none). */
    void keepSteps (int stepLength);

    /** Evaluates at every point: the reference the pruned evaluation must equal. */
    void evaluateEverywhere (bool everywhere) noexcept { everyPoint = everywhere; }

    /** The next samples, one pointer per channel. */
    void add (const float* const* channels, int numSamples);

    /** Silence after the end, `numSamples` of it. */
    void addSilence (int numSamples);

    /** Largest magnitude so far over all channels (0 before anything arrived). */
    double largest() const noexcept { return overall; }

    /** The largest value over the channels of every complete stretch so far (see keepSteps), and
        of the stretch under way. */
    const std::vector<double>& getStepMaxima() const noexcept { return stepMaxima; }
    double getCurrentStepMaximum() const noexcept { return stepBest; }

    /** Points evaluated in full, for the tests that check the pruning prunes. */
    std::int64_t getEvaluatedPoints() const noexcept { return evaluated; }

private:
    void scan (int channel, int count);
    void scanPoints (int channel, int from, int to, double& runningBest);
    // One block of points (j0 to j1) of a channel's history `b`: bounded as a whole, then point by
    // point, and evaluated in full only where a point could still beat the best.
    void scanBlock (const float* b, int j0, int j1, double& runningBest);
    double evaluateRun (const float* firstWindow, int numPoints) const noexcept;

    struct Tap
    {
        int index;
        Accumulator weight;
    };

    InterpolatorPhases layout;
    InterpolationBound bound;
    std::vector<std::vector<Tap>> taps;
    int numChannels, window;
    bool everyPoint = false;

    std::vector<std::vector<float>> history; // per channel: the last window - 1 samples, then the new ones
    double overall = 0.0;
    std::vector<float> magnitudeChunks, secondChunks, thirdChunks; // largest figures of every blockPoints samples
    std::vector<float> magnitudes, second, third;                  // the figures of one block's span

    int stepLength = 0;
    std::int64_t position = 0; // points so far
    std::vector<double> stepMaxima, pendingSteps;
    double stepBest = 0.0;
    std::int64_t evaluated = 0;
};

extern template class InterpolatedPeakScan<float>;
extern template class InterpolatedPeakScan<double>;

/** The true-peak reading of ITU-R BS.1770 as libebur128 takes it (and quorvel::LoudnessMeter,
    bit for bit): every channel interpolated 4x below 96 kHz, 2x below 192 kHz, by a 49-tap
    Hann-windowed sinc summed in double precision and rounded to single, the largest magnitude of
    those values and of the samples kept; nothing after the last sample. */
class Bs1770TruePeakMeter
{
public:
    Bs1770TruePeakMeter (int numChannels, double sampleRate);

    void add (const float* const* channels, int numSamples) { scan.add (channels, numSamples); }

    /** Largest reading over the channels, linear. */
    double peak() const noexcept;

    InterpolatedPeakScan<double>& scanner() noexcept { return scan; }

    static InterpolatorPhases phasesFor (double sampleRate);

private:
    int numChannels;
    InterpolatedPeakScan<double> scan;
};
} // namespace quorvel::offline
