#pragma once

#include "dsp/LoudnessHistogram.h"
#include "dsp/TruePeakInterpolator.h"
#include "dsp/TruePeakScreen.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace quorvel
{
/** An ITU-R BS.1770 / EBU R128 loudness meter for one or two channels that restarts in place.

    It measures the momentary loudness (the K-weighted mean square of the last 400 ms), the
    integrated loudness since the last reset (400 ms gating blocks every 100 ms, absolute gate
    at -70 LUFS, relative gate 10 LU below, from a histogram of 0.1 LU bins), and per channel the
    sample peak and the true peak (the signal interpolated 4x below 96 kHz, 2x below 192 kHz, by
    a 49-tap Hann-windowed sinc).

    The arithmetic is libebur128's histogram mode, operation for operation and in the same
    order, so the readings are the library's bit for bit; the two channels run side by side in
    vector registers. One exception: a gating block's energy adds the four 100 ms sums it is
    made of rather than its 400 ms of squares one by one (a quarter of the work). The integrated
    reading depends only on the 0.1 LU bin each block falls in, so it differs from the library's
    only for a block within rounding of a bin's edge; the momentary reading adds those sums
    too (with the frames of the oldest step that are still in its window), so it is the
    library's within rounding (1e-12 LU or so), not to the bit. Unlike the library it keeps no
    history beyond the 400 ms the momentary reading needs, and `reset` returns it to its freshly
    prepared state without allocating.

    Threads: `prepare` while no other call runs; everything else on one thread at a time. */
class LoudnessMeter
{
public:
    static constexpr int maxChannels = 2;

    /** Sizes the meter for 1 or 2 channels at a rate (rounded to whole hertz) and resets it.
        With `measurePeaks` false the peak readings stay 0. May allocate. */
    void prepare (int numChannels, double sampleRate, bool measurePeaks);

    /** Forgets everything measured: as freshly prepared. Never allocates. */
    void reset() noexcept;

    /** Measures the next `numFrames` frames, one pointer per channel. */
    void addFrames (const float* const* channels, int numFrames) noexcept;

    /** addFrames on two meters at once, with the same results: their filters run side by side,
        each recursion waiting only on its own last frame. */
    static void addFramesSideBySide (LoudnessMeter& a, const float* const* aChannels, LoudnessMeter& b, const float* const* bChannels,
                                     int numFrames) noexcept;
    static void addFramesSideBySide (LoudnessMeter& a, const float* const* aChannels, LoudnessMeter& b, const float* const* bChannels,
                                     LoudnessMeter& c, const float* const* cChannels, int numFrames) noexcept;

    /** LUFS over the last 400 ms; -infinity for silence. */
    double getMomentaryLoudness() const noexcept;

    /** Gated LUFS since the last reset; -infinity while no block lies above the absolute gate. */
    double getIntegratedLoudness() const noexcept;

    /** Gated LUFS of several meters' audio as one programme: the gates are set over the blocks of
        all of them together, as libebur128's `ebur128_loudness_global_multiple` does with
        histograms (the same arithmetic, meter by meter in the order given). -infinity while no
        block lies above the absolute gate; null meters are skipped. */
    static double getIntegratedLoudness (const LoudnessMeter* const* meters, std::size_t numMeters) noexcept;

    /** The K-weighted mean square of the newest 100 ms of frames (channels summed), the step the
        gating blocks and the short-term window are made of; read at the end of a step. */
    double getEnergyOfLast100ms() const noexcept;

    /** The larger of the true-peak and the sample-peak maximum of a channel since the last
        reset, linear; 0 for a channel that is not measured. */
    double getTruePeak (int channel) const noexcept;

    /** The sample-peak maximum of a channel since the last reset, linear. */
    double getSamplePeak (int channel) const noexcept;

    bool isPrepared() const noexcept { return framesPer100ms > 0; }
    int getNumChannels() const noexcept { return numChannels; }

private:
    struct WeightingRun;
    template <std::size_t count>
    static void addFramesTogether (const std::array<LoudnessMeter*, count>& meters, const std::array<const float* const*, count>& channels,
                                   int numFrames) noexcept;
    template <std::size_t count, std::size_t... index>
    static std::array<WeightingRun, count> makeRuns (const std::array<LoudnessMeter*, count>& meters,
                                                     const std::array<const float* const*, count>& channels, int offset,
                                                     std::index_sequence<index...>) noexcept;
    int framesToBoundary() const noexcept; // up to the end of the step or the gating block being filled
    void advance (int numFrames) noexcept;  // the steps and the gating blocks after a run's filtering
    void measurePeaks (const float* const* channels, int offset, int numFrames) noexcept;
    simd::DoublePair exactlyInterpolated (int frame) const noexcept; // the screen's `frame`-th frame of its last add
    double energyOfLastFrames (std::size_t frames) const noexcept;
    double energyOfLastFourSteps() const noexcept;
    double energyOfLast400ms() const noexcept;

    int numChannels = 0;
    bool peaksMeasured = false;
    std::size_t framesPer100ms = 0;

    // K-weighting: one fourth-order section per channel, direct form II.
    double b[5] {}, a[5] {};
    double filterState[maxChannels][5] {};

    // Filtered samples of the last 400 ms, two values per frame (the second stays 0 in mono).
    std::vector<double> filtered;
    std::size_t filteredFrames = 0, writeFrame = 0, framesToNextBlock = 0;

    // The squares of the filtered frames summed over each 100 ms step (the gating blocks are
    // made of the last four) and over the step being filled, as (first, second) pairs.
    alignas (16) double stepSquares[4][2] {};
    alignas (16) double runningStep[2] {};
    std::size_t framesToStepEnd = 0;
    int newestStep = 3;

    LoudnessHistogram histogram;

    // Peaks, and the interpolator with the frames it reads.
    double samplePeak[maxChannels] {}, truePeak[maxChannels] {};
    TruePeakInterpolator interpolator;
    TruePeakScreen screen;
};
} // namespace quorvel
