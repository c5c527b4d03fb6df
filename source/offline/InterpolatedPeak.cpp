#include "offline/InterpolatedPeak.h"

#include "dsp/SimdLanes.h"
#include "dsp/TruePeakInterpolator.h"

#include <algorithm>
#include <cmath>

namespace quorvel::offline
{
namespace
{
    constexpr int blockPoints = 32;        // points judged together before one by one
    constexpr double boundMargin = 1.0e-6; // relative: covers the rounding of the bound itself and of a phase to single precision

    // Solves the square system `a` x = `b` in place (Gaussian elimination with pivoting).
    template <size_t n>
    std::array<double, n> solve (std::array<std::array<double, n>, n> a, std::array<double, n> b)
    {
        for (size_t i = 0; i < n; ++i)
        {
            size_t pivot = i;
            for (size_t r = i + 1; r < n; ++r)
                if (std::abs (a[r][i]) > std::abs (a[pivot][i]))
                    pivot = r;
            std::swap (a[i], a[pivot]);
            std::swap (b[i], b[pivot]);
            for (size_t r = 0; r < n; ++r)
            {
                if (r == i)
                    continue;
                const double f = a[r][i] / a[i][i];
                for (size_t c = i; c < n; ++c)
                    a[r][c] -= f * a[i][c];
                b[r] -= f * b[i];
            }
        }
        std::array<double, n> x {};
        for (size_t i = 0; i < n; ++i)
            x[i] = b[i] / a[i][i];
        return x;
    }

    float secondDifference (const float* b) noexcept
    {
        return std::abs ((b[0] + b[2]) - 2.0f * b[1]);
    }
    float thirdDifference (const float* b) noexcept
    {
        return std::abs ((b[3] - b[0]) + 3.0f * (b[1] - b[2]));
    }

    /** The largest |x|, second and third difference (see InterpolationBound) of every
        blockPoints samples of `b`: chunk q covers the figures starting at q * blockPoints (a
        difference only where all its samples lie in `b`). */
    void chunkFigures (const float* b, int length, float* magnitude, float* second, float* third) noexcept
    {
        const int chunks = (length + blockPoints - 1) / blockPoints;
        for (int q = 0; q < chunks; ++q)
        {
            const int first = q * blockPoints;
            int i = first;
            float m = 0.0f, d2 = 0.0f, d3 = 0.0f;
            if (first + blockPoints + 3 <= length)
            {
                // Four neighbouring figures at a time, lane by lane the scalar arithmetic.
                using namespace simd;
                const auto two = splat (2.0f), three = splat (3.0f);
                FloatQuad vm = splat (0.0f), v2 = vm, v3 = vm;
                for (; i < first + blockPoints; i += 4)
                {
                    const auto x0 = load (b + i), x1 = load (b + i + 1), x2 = load (b + i + 2), x3 = load (b + i + 3);
                    vm = larger (vm, simd::magnitude (x0));
                    v2 = larger (v2, simd::magnitude ((x0 + x2) - two * x1));
                    v3 = larger (v3, simd::magnitude ((x3 - x0) + three * (x1 - x2)));
                }
                m = std::max (std::max (lane (vm, 0), lane (vm, 1)), std::max (lane (vm, 2), lane (vm, 3)));
                d2 = std::max (std::max (lane (v2, 0), lane (v2, 1)), std::max (lane (v2, 2), lane (v2, 3)));
                d3 = std::max (std::max (lane (v3, 0), lane (v3, 1)), std::max (lane (v3, 2), lane (v3, 3)));
            }
            for (const int last = std::min (length, first + blockPoints); i < last; ++i)
            {
                m = std::max (m, std::abs (b[i]));
                if (i + 2 < length)
                    d2 = std::max (d2, secondDifference (b + i));
                if (i + 3 < length)
                    d3 = std::max (d3, thirdDifference (b + i));
            }
            magnitude[q] = m;
            second[q] = d2;
            third[q] = d3;
        }
    }

    // The largest value over the chunks that cover samples first ... last.
    double spanMaximum (const std::vector<float>& chunks, int first, int last) noexcept
    {
        float m = 0.0f;
        for (int q = first / blockPoints; q <= last / blockPoints; ++q)
            m = std::max (m, chunks[(size_t) q]);
        return m;
    }

    // g: four taps around the point at `at` (the centre c plus the phase's fraction) with the
    // moments 0, 1 and 2 of h (the least-norm such).
    std::array<double, 4> centralTaps (const std::vector<double>& h, int c, double at)
    {
        const int w = (int) h.size();
        std::array<double, 3> moments {};
        for (int k = 0; k < w; ++k)
            for (int m = 0; m < 3; ++m)
                moments[(size_t) m] += h[(size_t) k] * std::pow (k - at, m);
        std::array<std::array<double, 4>, 3> a {};
        for (int m = 0; m < 3; ++m)
            for (int j = 0; j < 4; ++j)
                a[(size_t) m][(size_t) j] = std::pow (c - 1 + j - at, m);
        std::array<std::array<double, 3>, 3> normal {};
        for (size_t i = 0; i < 3; ++i)
            for (size_t j = 0; j < 3; ++j)
                for (size_t k = 0; k < 4; ++k)
                    normal[i][j] += a[i][k] * a[j][k];
        const auto lambda = solve (normal, moments);
        std::array<double, 4> g {};
        for (size_t j = 0; j < 4; ++j)
            for (size_t m = 0; m < 3; ++m)
                g[j] += a[m][j] * lambda[m];
        return g;
    }

    // h - g as the adjoint third difference of a kernel, whose magnitudes raise `s`; returns what
    // that leaves over.
    double thirdDifferenceKernel (const std::vector<double>& h, const std::array<double, 4>& g, int c, std::vector<double>& s)
    {
        const int w = (int) h.size();
        std::vector<double> r (h);
        for (int j = 0; j < 4; ++j)
            r[(size_t) (c - 1 + j)] -= g[(size_t) j];
        std::vector<double> kernel ((size_t) std::max (0, w - 3), 0.0);
        const auto at3 = [&] (int j) { return j >= 0 && j < (int) kernel.size() ? kernel[(size_t) j] : 0.0; };
        for (int j = 0; j < (int) kernel.size(); ++j)
            kernel[(size_t) j] = at3 (j - 3) - 3.0 * at3 (j - 2) + 3.0 * at3 (j - 1) - r[(size_t) j];
        double defect = 0.0;
        for (int j = 0; j < w; ++j)
            defect += std::abs (r[(size_t) j] - (at3 (j - 3) - 3.0 * at3 (j - 2) + 3.0 * at3 (j - 1) - at3 (j)));
        for (size_t k = 0; k < kernel.size(); ++k)
            s[k] = std::max (s[k], std::abs (kernel[k]));
        return defect;
    }

    struct CentralSplit
    {
        double aWeight, bWeight, qFirst, qSecond;
    };

    // g as a at c, b at c + 1 and the adjoint second difference of q on c - 1, c; what that leaves
    // over is added to `defect`.
    CentralSplit splitCentral (const std::array<double, 4>& g, int c, double at, double fraction, double& defect)
    {
        const double m0 = g[0] + g[1] + g[2] + g[3];
        double m1 = 0.0;
        for (int j = 0; j < 4; ++j)
            m1 += g[(size_t) j] * (c - 1 + j - at);
        const double bWeight = m1 + fraction * m0, aWeight = m0 - bWeight;
        const std::array<double, 4> rest { g[0], g[1] - aWeight, g[2] - bWeight, g[3] };
        const double qFirst = rest[0], qSecond = rest[3];
        const std::array<double, 4> rebuilt { qFirst, qSecond - 2.0 * qFirst, qFirst - 2.0 * qSecond, qSecond };
        for (size_t j = 0; j < 4; ++j)
            defect += std::abs (rest[j] - rebuilt[j]);
        return { aWeight, bWeight, qFirst, qSecond };
    }
} // namespace

InterpolationBound::InterpolationBound (const InterpolatorPhases& phases, double unitRoundoff)
{
    const int w = phases.window, c = phases.centre;
    s.assign ((size_t) std::max (0, w - 3), 0.0);
    double largestDefect = 0.0, largestWeightSum = 0.0;
    int largestTapCount = 0;

    for (const auto& phase : phases.phases)
    {
        std::vector<double> h ((size_t) w, 0.0);
        double weightSum = 0.0;
        for (const auto& [k, weight] : phase.taps)
        {
            h[(size_t) k] += weight;
            weightSum += std::abs (weight);
        }
        largestWeightSum = std::max (largestWeightSum, weightSum);
        largestTapCount = std::max (largestTapCount, (int) phase.taps.size());
        const double at = c + phase.fraction;

        const auto g = centralTaps (h, c, at);
        central.push_back (g);
        double defect = thirdDifferenceKernel (h, g, c, s);
        const auto split = splitCentral (g, c, at, phase.fraction, defect);

        ab = std::max (ab, std::abs (split.aWeight) + std::abs (split.bWeight));
        q0 = std::max (q0, std::abs (split.qFirst));
        q1 = std::max (q1, std::abs (split.qSecond));
        largestDefect = std::max (largestDefect, defect);
    }

    sFirst = (int) s.size();
    sLast = -1;
    for (int k = 0; k < (int) s.size(); ++k)
        if (s[(size_t) k] > 0.0)
        {
            sFirst = std::min (sFirst, k);
            sLast = k;
        }
    for (const double v : s)
    {
        sSum += v;
        auto rounded = static_cast<float> (v);
        if ((double) rounded < v)
            rounded = std::nextafter (rounded, 2.0f);
        sRoundedUp.push_back (rounded);
    }

    // The rounding of a sum of n products is at most n u / (1 - n u) of the sum of their
    // magnitudes; the splits above were worked out in double precision; the second and third
    // differences are taken in single precision (off by at most 8 and 32 units of roundoff of the
    // largest sample), and so is the weighted sum of the third differences (covered by a
    // relative margin where it is used).
    const double n = largestTapCount, single = std::ldexp (1.0, -24);
    slack = largestDefect + n * unitRoundoff / (1.0 - n * unitRoundoff) * largestWeightSum + (q0 + q1) * 8.0 * single + sSum * 32.0 * single
        + 1.0e-12;
}

//==============================================================================
template <typename Accumulator>
InterpolatedPeakScan<Accumulator>::InterpolatedPeakScan (const InterpolatorPhases& phases, int channels)
    : layout (phases),
      bound (phases, std::is_same_v<Accumulator, float> ? std::ldexp (1.0, -24) : std::ldexp (1.0, -53)),
      numChannels (channels),
      window (phases.window),
      history ((size_t) channels, std::vector<float> ((size_t) std::max (0, phases.window - 1), 0.0f))
{
    for (const auto& phase : layout.phases)
    {
        std::vector<Tap> list;
        for (const auto& [k, weight] : phase.taps)
            list.push_back ({ k, static_cast<Accumulator> (weight) });
        taps.push_back (std::move (list));
    }
}

template <typename Accumulator>
void InterpolatedPeakScan<Accumulator>::keepSteps (int length)
{
    stepLength = std::max (0, length);
    position = 0;
    stepBest = 0.0;
    stepMaxima.clear();
}

template <typename Accumulator>
double InterpolatedPeakScan<Accumulator>::evaluateRun (const float* w, int count) const noexcept
{
    // Every phase over a run of neighbouring points at once, each point's sum taken tap by tap in
    // the listed order (the loop over the points vectorises without changing any point's sum).
    Accumulator sums[blockPoints];
    float largestValue = 0.0f;
    for (const auto& phase : taps)
    {
        std::fill (sums, sums + count, Accumulator (0));
        for (const auto& tap : phase)
        {
            const float* x = w + tap.index;
            for (int n = 0; n < count; ++n)
                sums[n] = TruePeakInterpolator::addTap (sums[n], static_cast<Accumulator> (x[n]) * tap.weight);
        }
        for (int n = 0; n < count; ++n)
            largestValue = std::max (largestValue, std::abs (static_cast<float> (sums[n])));
    }
    return largestValue;
}

template <typename Accumulator>
void InterpolatedPeakScan<Accumulator>::scanPoints (int channel, int from, int to, double& runningBest)
{
    const float* b = history[(size_t) channel].data();

    // The samples arriving with these points count as they are (whole chunks of samples when
    // no stretch is kept: every sample is part of the reading).
    if (stepLength <= 0)
        runningBest = std::max (runningBest, spanMaximum (magnitudeChunks, from + window - 1, to + window - 2));
    else
    {
        float m = 0.0f;
        for (int i = from + window - 1; i < to + window - 1; ++i)
            m = std::max (m, std::abs (b[i]));
        runningBest = std::max (runningBest, (double) m);
    }

    if (layout.phases.empty())
        return;

    if (everyPoint)
    {
        for (int j0 = from; j0 < to; j0 += blockPoints)
            runningBest = std::max (runningBest, evaluateRun (b + j0, std::min (blockPoints, to - j0)));
        evaluated += to - from;
        return;
    }

    for (int j0 = from; j0 < to; j0 += blockPoints)
        scanBlock (b, j0, std::min (to, j0 + blockPoints), runningBest);
}

template <typename Accumulator>
void InterpolatedPeakScan<Accumulator>::scanBlock (const float* b, int j0, int j1, double& runningBest)
{
    const int c = layout.centre;
    const float* s = bound.sRoundedUp.data() + bound.sFirst;
    const int sFirst = bound.sFirst, sCount = bound.sLast - bound.sFirst + 1;
    const int spanFirst = std::min (c - 1, sCount > 0 ? sFirst : c - 1);
    const int spanLast = std::max (c + 1, sCount > 0 ? bound.sLast : c + 1);

    // The whole block first, from the figures of the chunks it reads.
    const double wholeWindow = spanMaximum (magnitudeChunks, j0, j1 - 1 + window - 1);
    const double slack = bound.slack * wholeWindow;
    const double centreMax = spanMaximum (magnitudeChunks, j0 + c, j1 + c);
    const double secondMax = spanMaximum (secondChunks, j0 + c - 1, j1 - 1 + c);
    const double thirdMax = sCount > 0 ? spanMaximum (thirdChunks, j0 + sFirst, j1 - 1 + bound.sLast) : 0.0;
    const double blockBound = bound.ab * centreMax + (bound.q0 + bound.q1) * secondMax + bound.sSum * thirdMax + slack;
    if (blockBound * (1.0 + boundMargin) <= runningBest)
        return;

    // Then point by point, and in full only where the point could still beat the best
    // (neighbouring candidates evaluated together).
    const int spanStart = j0 + spanFirst, spanLength = (j1 - 1 + spanLast) - spanStart + 1;
    magnitudes.resize ((size_t) spanLength);
    second.resize ((size_t) spanLength);
    third.resize ((size_t) spanLength);
    for (int i = 0; i < spanLength; ++i)
    {
        const float* at = b + spanStart + i;
        magnitudes[(size_t) i] = std::abs (at[0]);
        second[(size_t) i] = secondDifference (at);
        third[(size_t) i] = thirdDifference (at);
    }
    // The figures of sample i are at i - spanStart.
    const float* mag = magnitudes.data();
    const float* d2 = second.data();
    const float* d3 = third.data();

    int runStart = -1;
    const auto evaluatePending = [&] (int end)
    {
        if (runStart < 0)
            return;
        runningBest = std::max (runningBest, evaluateRun (b + runStart, end - runStart));
        evaluated += end - runStart;
        runStart = -1;
    };
    // The third-difference part of every point's bound, tap by tap over the block's points
    // (the loop over the points vectorises).
    float tails[blockPoints] {};
    const int points = j1 - j0;
    for (int k = 0; k < sCount; ++k)
    {
        const float weight = s[k];
        const float* t = d3 + (j0 - spanStart) + sFirst + k;
        for (int n = 0; n < points; ++n)
            tails[n] += weight * t[n];
    }

    for (int j = j0; j < j1; ++j)
    {
        const double tail = (double) tails[j - j0] * (1.0 + 1.0e-5);

        const int centre = j - spanStart + c;
        const double linear = bound.ab * std::max (mag[centre], mag[centre + 1]) + bound.q0 * d2[centre - 1] + bound.q1 * d2[centre];
        if ((linear + tail + slack) * (1.0 + boundMargin) <= runningBest)
        {
            evaluatePending (j);
            continue;
        }

        double centralMax = 0.0;
        for (const auto& g : bound.central)
        {
            double v = 0.0;
            for (int m = 0; m < 4; ++m)
                v += g[(size_t) m] * (double) b[j + c - 1 + m];
            centralMax = std::max (centralMax, std::abs (v));
        }
        if ((centralMax + tail + slack) * (1.0 + boundMargin) <= runningBest)
        {
            evaluatePending (j);
            continue;
        }
        if (runStart < 0)
            runStart = j;
    }
    evaluatePending (j1);
}

template <typename Accumulator>
void InterpolatedPeakScan<Accumulator>::scan (int channel, int count)
{
    const auto& b = history[(size_t) channel];
    const int length = (int) b.size();
    const int chunks = (length + blockPoints - 1) / blockPoints;
    magnitudeChunks.resize ((size_t) chunks);
    secondChunks.resize ((size_t) chunks);
    thirdChunks.resize ((size_t) chunks);
    chunkFigures (b.data(), length, magnitudeChunks.data(), secondChunks.data(), thirdChunks.data());

    if (stepLength <= 0)
    {
        scanPoints (channel, 0, count, overall);
        return;
    }

    // Stretch by stretch: each judged against its own largest value so far.
    std::int64_t at = position;
    size_t stepIndex = 0;
    for (int from = 0; from < count;)
    {
        const int inStep = (int) (at % stepLength);
        const int to = std::min (count, from + stepLength - inStep);
        double running = stepIndex < pendingSteps.size() ? pendingSteps[stepIndex] : 0.0;
        scanPoints (channel, from, to, running);
        if (stepIndex < pendingSteps.size())
            pendingSteps[stepIndex] = running;
        else
            pendingSteps.push_back (running);
        at += to - from;
        from = to;
        ++stepIndex;
    }
}

template <typename Accumulator>
void InterpolatedPeakScan<Accumulator>::add (const float* const* channels, int numSamples)
{
    // In pieces of bounded length, so that the working arrays stay small whatever is fed at once.
    constexpr int largestPiece = 16384;
    if (numSamples > largestPiece)
    {
        std::vector<const float*> offset ((size_t) numChannels);
        for (int done = 0; done < numSamples; done += largestPiece)
        {
            for (int ch = 0; ch < numChannels && channels != nullptr; ++ch)
                offset[(size_t) ch] = channels[ch] + done;
            add (channels != nullptr ? offset.data() : nullptr, std::min (largestPiece, numSamples - done));
        }
        return;
    }
    if (numSamples <= 0)
        return;

    pendingSteps.clear();
    if (stepLength > 0)
        pendingSteps.push_back (stepBest);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto& h = history[(size_t) ch];
        h.resize ((size_t) (window - 1));
        if (channels != nullptr)
            h.insert (h.end(), channels[ch], channels[ch] + numSamples);
        else
            h.resize (h.size() + (size_t) numSamples, 0.0f);
        scan (ch, numSamples);
        h.erase (h.begin(), h.end() - (window - 1));
    }

    if (stepLength > 0)
    {
        // Every stretch but the last one touched is complete.
        const std::int64_t before = position;
        position += numSamples;
        const std::int64_t completeSteps = position / stepLength - before / stepLength;
        for (size_t i = 0; i < pendingSteps.size(); ++i)
        {
            overall = std::max (overall, pendingSteps[i]);
            if ((std::int64_t) i < completeSteps)
                stepMaxima.push_back (pendingSteps[i]);
            else
                stepBest = pendingSteps[i];
        }
        if (position % stepLength == 0)
            stepBest = 0.0;
    }
}

template <typename Accumulator>
void InterpolatedPeakScan<Accumulator>::addSilence (int numSamples)
{
    add (nullptr, numSamples);
}

template class InterpolatedPeakScan<float>;
template class InterpolatedPeakScan<double>;

//==============================================================================
InterpolatorPhases Bs1770TruePeakMeter::phasesFor (double sampleRate)
{
    // The plug-in's true-peak interpolator (libebur128's), its taps in their summing order.
    TruePeakInterpolator interpolator;
    interpolator.design (TruePeakInterpolator::factorForRate (sampleRate));

    InterpolatorPhases layout;
    const int factor = interpolator.getFactor();
    if (factor == 0)
    {
        layout.window = 1; // the samples alone
        return layout;
    }

    const int length = interpolator.getLength();
    layout.window = length;
    layout.centre = length - 1 - (TruePeakInterpolator::numTaps - 1) / 2 / factor;
    for (int f = 0; f < factor; ++f)
    {
        const auto& phase = interpolator.getPhase (f);
        std::vector<std::pair<int, double>> list;
        for (int t = 0; t < phase.numTaps; ++t)
            list.push_back ({ length - 1 - phase.delays[(size_t) t], phase.weights[(size_t) t] });

        // The phase that reads one sample with weight 1 is that sample.
        if (list.size() == 1 && list.front().second == 1.0 && list.front().first == layout.centre)
            continue;
        layout.phases.push_back ({ (double) f / factor, list });
    }
    return layout;
}

Bs1770TruePeakMeter::Bs1770TruePeakMeter (int channels, double sampleRate)
    : numChannels (channels),
      scan (phasesFor (sampleRate), channels)
{
}

double Bs1770TruePeakMeter::peak() const noexcept
{
    return scan.largest();
}
} // namespace quorvel::offline
