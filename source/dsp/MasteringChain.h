#pragma once

#include "dsp/BiquadSection.h"
#include "dsp/HalfBandOversampler.h"
#include "dsp/LimiterStages.h"
#include "dsp/LimiterLoudnessModel.h"
#include "dsp/LookaheadLimiter.h"
#include "dsp/TruePeakLimiter.h"
#include "dsp/SettingsSnapshot.h"
#include "dsp/ToneStageStore.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>
#include <juce_dsp/juce_dsp.h>

namespace quorvel
{
/** The mastering signal chain: input trim, high-pass and four-band equaliser, de-esser,
    compressor, stereo width and the amount blend (processToneAndDynamics), then loudness gain,
    gain match, a 4x-oversampled look-ahead limiter, a true-peak limiter and the bypass crossfade
    against the input delayed by the chain's latency (process).

    Audio is single precision; filters and slow detectors run in double precision. Everything the
    block calls touch is sized in prepare(); update(), reset() and the two process calls never
    allocate. One or two channels. Input samples that are not finite enter as silence, and any beyond
    +-32 are limited there. */
class MasteringChain
{
public:
    MasteringChain();
    ~MasteringChain();

    /** Sizes everything for a rate, the largest block process() will see and 1 or 2 channels,
        computes latencySamples and resets. May allocate; call while no audio runs. */
    void prepare (double newSampleRate, int maxBlockSize, int newNumChannels);
    /** Clears all signal history, detectors and gains. Ramps keep their positions. */
    void reset();
    /** Takes new settings: redesigns the filter targets and retargets the ramps. */
    void update (const SettingsSnapshot& newSettings);
    /** Trim, equaliser, de-esser, compressor, width and amount, in place. Any block length. */
    void processToneAndDynamics (juce::AudioBuffer<float>& buffer, int numSamples);
    /** The whole chain on at most maxBlockSize samples; delayedDry receives the input delayed by
        latencySamples. With a `limiterTap`, what enters the limiters is handed to it. With a
        `toneStore`, the tone and dynamics stages' output is kept there, or taken from there when
        it replays. */
    void process (juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>& delayedDry, int numSamples,
                  LimiterInputTap* limiterTap = nullptr, ToneStageStore* toneStore = nullptr);

    /** Whether the next samples are the master as exported: neither bypass nor gain match is
        on or fading. */
    bool playsPlainMaster() const noexcept
    {
        return ! bypassMix.isSmoothing() && bypassMix.getCurrentValue() == 0.0f && ! matchMix.isSmoothing() && matchMix.getCurrentValue() == 0.0f;
    }

    /** The oversampled limiter's look-ahead, in samples at four times the rate. */
    int getLookaheadSamples() const noexcept { return lookaheadLimiter.getLookaheadSamples(); }
    const TruePeakLimiter& getTruePeakLimiter() const noexcept { return truePeakLimiter; }

    // Reduction meters in dB, read after each call.
    float compressorReductionDb = 0.0f;
    float limiterReductionDb = 0.0f;
    float deesserReductionDb = 0.0f;

    int latencySamples = 0;

private:
    enum FilterSlot
    {
        highPassFilter,
        lowShelfFilter,
        lowMidFilter,
        highShelfFilter,
        presenceFilter,
        numFilters
    };

    static constexpr int toneSliceLength = 64;

    /** The per-sample working values of one slice of the tone stage: per channel the trimmed
        input, the equalised signal and its high band; the sums of squares over the channels. */
    // One slice of the tone and dynamics stages: what each stage hands the next.
    struct ToneSlice
    {
        float trimmed[2][toneSliceLength];
        float equalised[2][toneSliceLength];
        float high[2][toneSliceLength];  // the de-esser's band
        double sumFull[toneSliceLength]; // the channels' squares, summed
        double sumHigh[toneSliceLength];
        double levels[toneSliceLength]; // the detectors' mean squares
        double highs[toneSliceLength];
        double gainTargets[toneSliceLength]; // the compressor's static curve
        float gains[toneSliceLength];        // the compressor's gain after attack and release
        float deessDbs[toneSliceLength];
        float deessGains[toneSliceLength];
        float reductionDbs[toneSliceLength];
    };

    // What the tone and dynamics stages take from the settings and the rate, once a block.
    struct ToneAndDynamicsCoefficients
    {
        double glide, attack, release, detector, split, threshold, slope, deess;
        bool compressing;
    };

    ToneAndDynamicsCoefficients toneAndDynamicsCoefficients() const noexcept;
    void equaliseAndSplit (float* const* data, int n, const ToneAndDynamicsCoefficients& c, ToneSlice& slice) noexcept;
    void detectLevels (int n, double detector, ToneSlice& slice) noexcept;
    void compressorGains (int n, const ToneAndDynamicsCoefficients& c, ToneSlice& slice) noexcept;
    void deesserGains (int n, double deess, ToneSlice& slice) noexcept;
    void applyGainsWidthAndAmount (float* const* data, int n, const ToneSlice& slice) noexcept;
    void followReductionMeters (int n, ToneSlice& slice) noexcept;

    // Trim, the five (settled) filters and the de-esser's band split over one slice: any channel
    // count one channel at a time, or both channels of a stereo chain side by side.
    void equaliseSlice (float* const* data, const float* trims, int n, double split, ToneSlice& slice) noexcept;
    void equaliseStereoSlice (const float* left, const float* right, const float* trims, int n, double split, ToneSlice& slice) noexcept;

    void delayDry (juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>& delayedDry, int numSamples) noexcept;
    void applyLoudnessAndMatch (juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& delayedDry, int numSamples) noexcept;
    void crossfadeBypass (juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& delayedDry, int numSamples) noexcept;

    /** The ceiling the limiters hold: the user's, lowered by a saved master's margin. */
    float limiterCeiling() const noexcept { return settings.ceiling - settings.ceilingMargin; }

    SettingsSnapshot settings;
    BiquadSection filters[numFilters];
    float deessLowpassState[2] = { 0.0f, 0.0f };
    HalfBandOversampler oversampler;
    LookaheadLimiter lookaheadLimiter;
    TruePeakLimiter truePeakLimiter;
    BlockDelay dryDelay; // the input, in line with the limiters' output
    std::vector<float> modelPeaks; // the limiter's peaks of a chunk, for a loudness model
    double sampleRate = 48000.0;
    double levelPower = 0.0, highPower = 0.0, dryPower = 1.0e-12, wetPower = 1.0e-12;
    float compressorGain = 1.0f, matchGain = 1.0f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> inputGain, loudnessGain, amountMix, widthMix, bypassMix, matchMix;
    int numChannels = 2;
    bool wide = false; // the equaliser's sections two at a time in four-double registers
};
} // namespace quorvel
