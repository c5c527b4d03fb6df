#pragma once

// The inner loops that gain most from eight-float lanes, compiled for the AVX instruction set in a
// file of their own and taken only where the processor and the system run it (wide::enabled()).
// Each does lane for lane the arithmetic of the four-lane loop it stands in for, in the same
// order (no fused multiply-adds), so both give the same bits; a caller keeps the four-lane loop for
// the machines without AVX and for whatever the wide loop leaves over. Plain pointers only: the
// file shares no inline function with the rest of the program.

namespace quorvel::wide
{
/** Whether this processor and system run the wide kernels (and this build has them). */
bool available() noexcept;
/** available(), unless a test has turned them off. */
bool enabled() noexcept;
/** Tests: turn the wide kernels off (or on again where available) for objects prepared from now on. */
void allow (bool allowed) noexcept;

/** Half-band pair sums, eight outputs at a time: for each output k below the returned count
    (the largest multiple of 8 up to `numOutputs`), the sum over the tap pairs j = 0 ... m, in that
    order, of (older[k + j] + newer[k - j]) x pairs[j]. */
int halfBandPairSums (const float* pairs, int m, const float* older, const float* newer, int numOutputs, float* sums) noexcept;

/** The true-peak screen of 13 taps for `numFrames` frames: frame f's taps read the quads
    newest[4 (f - d)], d = 0 ... 12, each (first, second, first, second); `weights[d]` holds
    d's eight weights (phases 0 to 3, each for both channels). Writes each frame's largest
    screened magnitude per channel, or not a number where a value is not finite. */
void screenFramesOf13Taps (const float* newest, int numFrames, const float (*weights)[8], float* largestFirst, float* largestSecond) noexcept;

/** The limiters' model's 24 lanes over `n` samples: per sample k and lane l, target =
    min (ratios[k] x inverseDrive[l], 1), gain = min (target, (1 - release) x target + release x
    gain), sum += powers[k] x gain x gain. */
void followModelLanes (const float* ratios, const float* powers, int n, const float* inverseDrive, float release, float* gains, float* sums) noexcept;
/** The equaliser's five cascaded sections on both channels of a slice, then the de-esser's band
    split, as the chain's two-lane loop does it: for each sample, each section in transposed direct
    form II in double precision (`coefficients[f]` = b0, b1, b2, a1, a2; states `z1[f]`, `z2[f]`
    per channel), its output rounded to single precision for the next; then the split's one-pole
    lowpass (`lowpass` per channel, `split` its coefficient), the high band, and the channels'
    squares of both summed. Sections run two at a time, each a sample behind the one before it. */
void equaliseStereo (const double (*coefficients)[5], double (*z1)[2], double (*z2)[2], float* lowpass, double split, const float* trimmedLeft,
                     const float* trimmedRight, int n, float* equalisedLeft, float* equalisedRight, float* highLeft, float* highRight,
                     double* sumFull, double* sumHigh) noexcept;
} // namespace quorvel::wide
