#include "dsp/LoudnessMeter.h"

#include "dsp/LoudnessHistogram.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
 #include <emmintrin.h>
 #define QUORVEL_METER_SSE2 1
#endif

namespace quorvel
{
namespace
{
constexpr double pi = 3.14159265358979323846;

//==============================================================================
// Two doubles, one per channel, worked on side by side. Every operation is the scalar one done
// in each lane, so a lane gives the same bits as the one-channel arithmetic would.
#if QUORVEL_METER_SSE2
struct Pair
{
    __m128d v;
};

inline Pair pairOf (double first, double second) noexcept { return { _mm_setr_pd (first, second) }; }
inline Pair splat (double x) noexcept { return { _mm_set1_pd (x) }; }
inline Pair load (const double* p) noexcept { return { _mm_loadu_pd (p) }; }
inline void store (double* p, Pair x) noexcept { _mm_storeu_pd (p, x.v); }
inline Pair operator+ (Pair x, Pair y) noexcept { return { _mm_add_pd (x.v, y.v) }; }
inline Pair operator- (Pair x, Pair y) noexcept { return { _mm_sub_pd (x.v, y.v) }; }
inline Pair operator* (Pair x, Pair y) noexcept { return { _mm_mul_pd (x.v, y.v) }; }
/** Each lane rounded to single precision and back. */
inline Pair roundedToFloat (Pair x) noexcept { return { _mm_cvtps_pd (_mm_cvtpd_ps (x.v)) }; }
inline Pair magnitude (Pair x) noexcept { return { _mm_andnot_pd (_mm_set1_pd (-0.0), x.v) }; }
/** candidate > held ? candidate : held, lane by lane. */
inline Pair larger (Pair candidate, Pair held) noexcept { return { _mm_max_pd (candidate.v, held.v) }; }
inline double lane (Pair x, int index) noexcept
{
    alignas (16) double values[2];
    _mm_store_pd (values, x.v);
    return values[index];
}
#else
struct Pair
{
    double v[2];
};

inline Pair pairOf (double first, double second) noexcept { return { { first, second } }; }
inline Pair splat (double x) noexcept { return { { x, x } }; }
inline Pair load (const double* p) noexcept { return { { p[0], p[1] } }; }
inline void store (double* p, Pair x) noexcept { p[0] = x.v[0]; p[1] = x.v[1]; }
inline Pair operator+ (Pair x, Pair y) noexcept { return { { x.v[0] + y.v[0], x.v[1] + y.v[1] } }; }
inline Pair operator- (Pair x, Pair y) noexcept { return { { x.v[0] - y.v[0], x.v[1] - y.v[1] } }; }
inline Pair operator* (Pair x, Pair y) noexcept { return { { x.v[0] * y.v[0], x.v[1] * y.v[1] } }; }
inline Pair roundedToFloat (Pair x) noexcept
{
    return { { static_cast<double> (static_cast<float> (x.v[0])), static_cast<double> (static_cast<float> (x.v[1])) } };
}
inline Pair magnitude (Pair x) noexcept { return { { std::abs (x.v[0]), std::abs (x.v[1]) } }; }
inline Pair larger (Pair candidate, Pair held) noexcept
{
    return { { candidate.v[0] > held.v[0] ? candidate.v[0] : held.v[0], candidate.v[1] > held.v[1] ? candidate.v[1] : held.v[1] } };
}
inline double lane (Pair x, int index) noexcept { return x.v[index]; }
#endif

/** Results smaller than the smallest normal double become 0 while the filters run, as in the
    reference meter (it keeps the filter states from crawling through denormals). */
class FlushToZeroScope
{
public:
#if QUORVEL_METER_SSE2
    FlushToZeroScope() noexcept : saved (_mm_getcsr()) { _mm_setcsr (saved | 0x8000u); }
    ~FlushToZeroScope() { _mm_setcsr (saved); }

private:
    unsigned int saved;
#endif
};


double energyToLoudness (double energy) noexcept
{
    return 10.0 * (std::log (energy) / std::log (10.0)) - 0.691;
}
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

    // The K-weighting: a high shelf (+4 dB above about 1.7 kHz) and a high pass (about 38 Hz),
    // combined into one fourth-order section.
    {
        double f0 = 1681.974450955533;
        const double G = 3.999843853973347;
        double Q = 0.7071752369554196;

        double K = std::tan (pi * f0 / static_cast<double> (rate));
        const double Vh = std::pow (10.0, G / 20.0);
        const double Vb = std::pow (Vh, 0.4996667741545416);

        double pb[3] = { 0.0, 0.0, 0.0 };
        double pa[3] = { 1.0, 0.0, 0.0 };
        const double rb[3] = { 1.0, -2.0, 1.0 };
        double ra[3] = { 1.0, 0.0, 0.0 };

        const double a0 = 1.0 + K / Q + K * K;
        pb[0] = (Vh + Vb * K / Q + K * K) / a0;
        pb[1] = 2.0 * (K * K - Vh) / a0;
        pb[2] = (Vh - Vb * K / Q + K * K) / a0;
        pa[1] = 2.0 * (K * K - 1.0) / a0;
        pa[2] = (1.0 - K / Q + K * K) / a0;

        f0 = 38.13547087602444;
        Q = 0.5003270373238773;
        K = std::tan (pi * f0 / static_cast<double> (rate));

        ra[1] = 2.0 * (K * K - 1.0) / (1.0 + K / Q + K * K);
        ra[2] = (1.0 - K / Q + K * K) / (1.0 + K / Q + K * K);

        b[0] = pb[0] * rb[0];
        b[1] = pb[0] * rb[1] + pb[1] * rb[0];
        b[2] = pb[0] * rb[2] + pb[1] * rb[1] + pb[2] * rb[0];
        b[3] = pb[1] * rb[2] + pb[2] * rb[1];
        b[4] = pb[2] * rb[2];

        a[0] = pa[0] * ra[0];
        a[1] = pa[0] * ra[1] + pa[1] * ra[0];
        a[2] = pa[0] * ra[2] + pa[1] * ra[1] + pa[2] * ra[0];
        a[3] = pa[1] * ra[2] + pa[2] * ra[1];
        a[4] = pa[2] * ra[2];
    }

    // The true-peak interpolator: a 49-tap Hann-windowed sinc split into one phase per output
    // sample, coefficients below 1e-6 left out.
    constexpr unsigned int taps = 49;
    const unsigned int factor = rate < 96000 ? 4u : (rate < 192000 ? 2u : 0u);
    interpolationFactor = static_cast<int> (factor);
    phases = {};
    interpolatorLength = 0;

    if (factor > 0)
    {
        interpolatorLength = static_cast<int> ((taps + factor - 1) / factor);

        for (unsigned int j = 0; j < taps; ++j)
        {
            const double m = static_cast<double> (j) - static_cast<double> (taps - 1) / 2.0;
            double c = 1.0;
            if (std::fabs (m) > 0.000001)
                c = std::sin (m * pi / factor) / (m * pi / factor);
            c *= 0.5 * (1 - std::cos (2 * pi * j / (taps - 1)));

            if (std::fabs (c) > 0.000001)
            {
                auto& phase = phases[j % factor];
                phase.delays[static_cast<std::size_t> (phase.numTaps)] = static_cast<int> (j / factor);
                phase.coefficients[static_cast<std::size_t> (phase.numTaps)] = c;
                ++phase.numTaps;
            }
        }
    }

    largestTapSum = 0.0;
    for (const auto& phase : phases)
    {
        double sum = 0.0;
        for (int t = 0; t < phase.numTaps; ++t)
            sum += std::abs (phase.coefficients[static_cast<std::size_t> (t)]);
        largestTapSum = std::max (largestTapSum, sum);
    }

    history.assign (static_cast<std::size_t> (4 * std::max (1, interpolatorLength)), 0.0);

    reset();
}

void LoudnessMeter::reset() noexcept
{
    for (auto& state : filterState)
        std::fill (std::begin (state), std::end (state), 0.0);

    std::fill (filtered.begin(), filtered.end(), 0.0);
    writeFrame = 0;
    framesToNextBlock = 4 * framesPer100ms;
    histogram.fill (0);

    for (int ch = 0; ch < maxChannels; ++ch)
        samplePeak[ch] = truePeak[ch] = 0.0;

    std::fill (history.begin(), history.end(), 0.0);
    historyPos = 0;
}

void LoudnessMeter::addFrames (const float* const* channels, int numFrames) noexcept
{
    if (! isPrepared() || numFrames <= 0)
        return;

    const auto& tables = LoudnessHistogramBins::get();

    for (int done = 0; done < numFrames;)
    {
        const auto n = static_cast<int> (std::min (static_cast<std::size_t> (numFrames - done), framesToNextBlock));

        {
            const FlushToZeroScope flushToZero;
            if (peaksMeasured)
                measurePeaks (channels, done, n);
            filterFrames (channels, done, n);
        }

        done += n;
        writeFrame += static_cast<std::size_t> (n);
        framesToNextBlock -= static_cast<std::size_t> (n);

        if (framesToNextBlock == 0)
        {
            // A new 400 ms gating block every 100 ms.
            const double energy = energyOfLastFrames (4 * framesPer100ms);
            if (energy >= tables.boundaries[0])
                ++histogram[tables.binOf (energy)];

            framesToNextBlock = framesPer100ms;
            if (writeFrame == filteredFrames)
                writeFrame = 0;
        }
    }
}

void LoudnessMeter::filterFrames (const float* const* channels, int offset, int numFrames) noexcept
{
    const float* first = channels[0] + offset;
    const float* second = numChannels > 1 ? channels[1] + offset : nullptr;
    double* out = filtered.data() + 2 * writeFrame;

    const Pair a1 = splat (a[1]), a2 = splat (a[2]), a3 = splat (a[3]), a4 = splat (a[4]);
    const Pair b0 = splat (b[0]), b1 = splat (b[1]), b2 = splat (b[2]), b3 = splat (b[3]), b4 = splat (b[4]);
    Pair v1 = pairOf (filterState[0][1], filterState[1][1]);
    Pair v2 = pairOf (filterState[0][2], filterState[1][2]);
    Pair v3 = pairOf (filterState[0][3], filterState[1][3]);
    Pair v4 = pairOf (filterState[0][4], filterState[1][4]);
    Pair v0 = pairOf (filterState[0][0], filterState[1][0]);

    for (int k = 0; k < numFrames; ++k)
    {
        const Pair x = pairOf (static_cast<double> (first[k]), second != nullptr ? static_cast<double> (second[k]) : 0.0);
        v0 = x - a1 * v1 - a2 * v2 - a3 * v3 - a4 * v4;
        store (out + 2 * k, b0 * v0 + b1 * v1 + b2 * v2 + b3 * v3 + b4 * v4);
        v4 = v3;
        v3 = v2;
        v2 = v1;
        v1 = v0;
    }

    for (int ch = 0; ch < maxChannels; ++ch)
    {
        filterState[ch][0] = lane (v0, ch);
        filterState[ch][1] = lane (v1, ch);
        filterState[ch][2] = lane (v2, ch);
        filterState[ch][3] = lane (v3, ch);
        filterState[ch][4] = lane (v4, ch);
    }
}

void LoudnessMeter::measurePeaks (const float* const* channels, int offset, int numFrames) noexcept
{
    const float* first = channels[0] + offset;
    const float* second = numChannels > 1 ? channels[1] + offset : nullptr;

    Pair samples = pairOf (samplePeak[0], samplePeak[1]);
    Pair interpolated = pairOf (truePeak[0], truePeak[1]);

    double* const h = history.data();
    const int length = interpolatorLength;

    // Frames are taken in groups. No interpolated value can be larger than the largest sample it
    // reads times the largest sum of a phase's coefficient magnitudes; when that bound (with room
    // for the rounding to single precision) stays at or under the true peak held so far in both
    // channels, the group's interpolation cannot raise it and is left out. The result is the same
    // maximum, at a fraction of the work once the signal has shown its peaks.
    constexpr int groupLength = 16;
    const double bound = largestTapSum * (1.0 + 1.0e-6);

    for (int groupStart = 0; groupStart < numFrames; groupStart += groupLength)
    {
        const int groupEnd = std::min (numFrames, groupStart + groupLength);

        bool interpolate = interpolationFactor > 0;
        if (interpolate)
        {
            // The group's frames and every frame the history still holds (those the group's
            // first interpolations read).
            double loudest[2] = { 0.0, 0.0 };
            for (int i = 0; i < length; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    loudest[ch] = std::max (loudest[ch], std::abs (h[2 * i + ch]));
            for (int k = groupStart; k < groupEnd; ++k)
            {
                loudest[0] = std::max (loudest[0], static_cast<double> (std::abs (first[k])));
                if (second != nullptr)
                    loudest[1] = std::max (loudest[1], static_cast<double> (std::abs (second[k])));
            }

            interpolate = loudest[0] * bound > lane (interpolated, 0) || loudest[1] * bound > lane (interpolated, 1);
        }

        for (int k = groupStart; k < groupEnd; ++k)
        {
            const float x0 = first[k];
            const float x1 = second != nullptr ? second[k] : 0.0f;
            const Pair x = pairOf (static_cast<double> (x0), static_cast<double> (x1));
            samples = larger (magnitude (x), samples);

            if (interpolationFactor == 0)
                continue;

            store (h + 2 * historyPos, x);
            store (h + 2 * (historyPos + length), x);

            if (interpolate)
            {
                // Each phase sums its taps from the newest sample back, in double precision, and
                // its result is rounded to single precision before its magnitude counts.
                const double* newest = h + 2 * (historyPos + length);
                for (int p = 0; p < interpolationFactor; ++p)
                {
                    const auto& phase = phases[static_cast<std::size_t> (p)];
                    Pair sum = splat (0.0);
                    for (int t = 0; t < phase.numTaps; ++t)
                    {
                        const auto tap = static_cast<std::size_t> (t);
                        sum = sum + load (newest - 2 * phase.delays[tap]) * splat (phase.coefficients[tap]);
                    }
                    interpolated = larger (magnitude (roundedToFloat (sum)), interpolated);
                }
            }

            historyPos = historyPos + 1 == length ? 0 : historyPos + 1;
        }
    }

    for (int ch = 0; ch < numChannels; ++ch)
    {
        samplePeak[ch] = lane (samples, ch);
        truePeak[ch] = lane (interpolated, ch);
    }
}

double LoudnessMeter::energyOfLastFrames (std::size_t frames) const noexcept
{
    // Each channel's squares summed from the oldest frame to the newest (when the block wraps
    // around the ring: the part at its start first, then the part at its end), channels added in
    // order, then divided by the block length.
    const double* d = filtered.data();
    Pair sum = splat (0.0);

    const auto accumulate = [&] (std::size_t from, std::size_t to)
    {
        for (std::size_t i = from; i < to; ++i)
        {
            const Pair x = load (d + 2 * i);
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

double LoudnessMeter::getMomentaryLoudness() const noexcept
{
    if (! isPrepared())
        return -std::numeric_limits<double>::infinity();

    const double energy = energyOfLastFrames (4 * framesPer100ms);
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
    const auto& tables = LoudnessHistogramBins::get();
    const double none = -std::numeric_limits<double>::infinity();

    // One sum over every meter's bins, meter after meter, as the reference does.
    double relativeThreshold = 0.0;
    std::uint64_t count = 0;
    for (std::size_t m = 0; m < numMeters; ++m)
    {
        if (meters[m] == nullptr)
            continue;
        const auto& histogram = meters[m]->histogram;
        for (std::size_t i = 0; i < 1000; ++i)
        {
            relativeThreshold += static_cast<double> (histogram[i]) * tables.energies[i];
            count += histogram[i];
        }
    }

    if (count == 0)
        return none;

    relativeThreshold /= static_cast<double> (count);
    relativeThreshold *= tables.relativeGateFactor;

    std::size_t start = 0;
    if (! (relativeThreshold < tables.boundaries[0]))
    {
        start = tables.binOf (relativeThreshold);
        if (relativeThreshold > tables.energies[start])
            ++start;
    }

    double gated = 0.0;
    count = 0;
    for (std::size_t m = 0; m < numMeters; ++m)
    {
        if (meters[m] == nullptr)
            continue;
        const auto& histogram = meters[m]->histogram;
        for (std::size_t i = start; i < 1000; ++i)
        {
            gated += static_cast<double> (histogram[i]) * tables.energies[i];
            count += histogram[i];
        }
    }

    if (count == 0)
        return none;

    return energyToLoudness (gated / static_cast<double> (count));
}

double LoudnessMeter::getEnergyOfLast100ms() const noexcept
{
    return isPrepared() ? energyOfLastFrames (framesPer100ms) : 0.0;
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
