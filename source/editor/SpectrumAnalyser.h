#pragma once

#include "dsp/ScopeFrames.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

namespace quorvel
{
/** The window's input and output spectra: drains the engine's scope frames into four rings
    (input and output, first and last channel), and on every second tick that has new frames
    turns them into two smoothed spectra of 256 logarithmic bands from 20 Hz to 20 kHz, in dB.
    Each band takes the power of every transform bin it spans (a band narrower than a bin reads
    the power between its two nearest bins), scaled so that a steady sine reads its own power in
    any band. The spectra fall only once no frames have come for longer than the host's block
    period, one and a half times the largest recent gap between arrivals, or 100 ms, whichever is
    longest (at most a second), so large or bursty host blocks do not make them flicker. Message
    thread only; allocates only when constructed. */
class SpectrumAnalyser
{
public:
    static constexpr int ringSize = 4096;
    static constexpr int numBands = 256;
    static constexpr float floorDb = -100.0f;

    using Frame = ScopeFrames::Frame;

    SpectrumAnalyser();

    /** One timer tick at time `nowMs`: reads every frame waiting in the FIFO, then on every second
        tick computes the spectra (when frames came since the last time) or lets them fall (when
        none came for longer than `hostBlockMs`, the recent gaps between arrivals allow, or
        100 ms). `sampleRate` below 1 is taken as
        48 kHz. Returns true when the spectra changed. */
    bool tick (ScopeFrames& scope, double sampleRate, double nowMs, double hostBlockMs);

    /** Display values: spectrum 0 is the input, 1 the output. */
    const std::array<float, numBands>& spectrum (int index) const noexcept { return display[(size_t) index]; }

    /** Frames written since construction, saturating at the ring size. */
    int framesAvailable() const noexcept { return ringFill; }

    /** The frequency band k is centred on (20 Hz to 20 kHz on a logarithmic scale). */
    static double bandFrequency (int band) noexcept;

    /** The power a band shows, from the power of every bin of a transform of `ringSize` points. */
    static double bandPower (const double* binPower, int band, double sampleRate) noexcept;

private:
    int drain (ScopeFrames& scope);
    void compute (double sampleRate);

    std::array<std::array<float, ringSize>, 4> rings {};
    int writePosition = 0;
    int ringFill = 0;
    juce::dsp::FFT fft { 12 };
    juce::dsp::WindowingFunction<float> window { (size_t) ringSize, juce::dsp::WindowingFunction<float>::hann, true };
    std::array<float, 2 * ringSize> work {};
    std::array<std::array<float, numBands>, 2> display;
    int tickCounter = 0;
    bool framesSinceCompute = false;
    double lastFramesMs = -1.0e12;
    double arrivalGapMs = 0.0;
};
} // namespace quorvel
