// Cost of the mastering chain on 48 kHz stereo noise in 512-sample chunks, reported as realtime
// factors: seconds of audio processed per second of CPU time.

#include "dsp/HalfBandOversampler.h"
#include "dsp/LookaheadLimiter.h"
#include "dsp/MasteringChain.h"
#include "dsp/TruePeakLimiter.h"

#include "TurnTiming.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <memory>
#include <random>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int chunk = 512;
constexpr int numChannels = 2;
constexpr int sourceChunks = 64;

/** A few seconds of stereo noise, cycled through chunk by chunk. */
class NoiseSource
{
public:
    NoiseSource()
        : noise (numChannels, chunk * sourceChunks),
          work (numChannels, chunk),
          dry (numChannels, chunk)
    {
        std::mt19937 rng (11);
        std::normal_distribution<float> dist (0.0f, 0.15f);
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < noise.getNumSamples(); ++i)
                noise.setSample (ch, i, juce::jlimit (-1.0f, 1.0f, dist (rng)));
    }

    /** Loads the next chunk of noise into `work`. */
    juce::AudioBuffer<float>& next()
    {
        for (int ch = 0; ch < numChannels; ++ch)
            work.copyFrom (ch, 0, noise, ch, position * chunk, chunk);
        position = (position + 1) % sourceChunks;
        return work;
    }

    juce::AudioBuffer<float> noise, work, dry;
    int position = 0;
};

quorvel::SettingsSnapshot benchmarkSettings()
{
    quorvel::SettingsSnapshot s;
    s.bass = 1.5f;
    s.mids = -1.0f;
    s.treble = 2.0f;
    s.presence = 1.0f;
    s.deess = 30.0f;
    s.dynamics = 40.0f;
    s.width = 110.0f;
    s.amount = 80.0f;
    s.calibration = -22.0f;
    return s;
}

void reportRealtime (benchmark::State& state)
{
    state.counters["realtime"] = benchmark::Counter (static_cast<double> (state.iterations()) * chunk / sampleRate, benchmark::Counter::kIsRate);
}

void prepareChain (quorvel::MasteringChain& chain)
{
    chain.prepare (sampleRate, chunk, numChannels);
    chain.update (benchmarkSettings());
}

/** The chain's oversampler: two half-band equiripple stages at maximum quality, integer latency. */
std::unique_ptr<juce::dsp::Oversampling<float>> makeOversampler()
{
    auto oversampler = std::make_unique<juce::dsp::Oversampling<float>> (numChannels, 2, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple,
                                                                         true, true);
    oversampler->initProcessing (chunk);
    return oversampler;
}

// The chain as a host block drives it: the settings update (filter designs, ramp targets) and the
// processing of one chunk.
void wholeChain (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    NoiseSource source;
    quorvel::MasteringChain chain;
    prepareChain (chain);

    for (auto _ : state)
    {
        chain.update (benchmarkSettings());
        chain.process (source.next(), source.dry, chunk);
        benchmark::DoNotOptimize (source.work.getReadPointer (0));
    }
    reportRealtime (state);
}

void toneAndDynamics (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    NoiseSource source;
    quorvel::MasteringChain chain;
    prepareChain (chain);

    for (auto _ : state)
    {
        chain.processToneAndDynamics (source.next(), chunk);
        benchmark::DoNotOptimize (source.work.getReadPointer (0));
    }
    reportRealtime (state);
}

// The look-ahead limiter with our oversampler, timed in turns with the same limiter on the
// framework's oversampler: "ratio" is how many times faster ours makes it.
void limiterWithOurOversampler (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    NoiseSource source;
    quorvel::HalfBandOversampler ours;
    ours.prepare (numChannels, chunk);
    auto theirs = makeOversampler();
    quorvel::LookaheadLimiter ourLimiter, theirLimiter;
    ourLimiter.prepare (4 * 144, numChannels);
    theirLimiter.prepare (4 * 144, numChannels);
    const float threshold = juce::Decibels::decibelsToGain (-1.45f);
    const auto release = static_cast<float> (std::exp (-1.0 / (4.0 * sampleRate * 0.09)));

    const auto medians = quorvel::bench::timeInTurns (
        state, 16,
        [&]
        {
            auto& work = source.next();
            work.applyGain (4.0f);
            auto oversampled = ours.processSamplesUp (work.getArrayOfReadPointers(), chunk);
            ourLimiter.process (oversampled, threshold, release);
            ours.processSamplesDown (work.getArrayOfWritePointers(), chunk);
        },
        [&]
        {
            auto& work = source.next();
            work.applyGain (4.0f);
            juce::dsp::AudioBlock<float> block (work);
            auto oversampled = theirs->processSamplesUp (block);
            theirLimiter.process (oversampled, threshold, release);
            theirs->processSamplesDown (block);
        });
    quorvel::bench::reportRealtime (state, medians, chunk / sampleRate, "framework_oversampler_realtime");
}

// The references: the framework's oversampler alone (up and down, nothing in between), and ours.
void oversamplerAlone (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    NoiseSource source;
    auto oversampler = makeOversampler();

    for (auto _ : state)
    {
        juce::dsp::AudioBlock<float> block (source.next());
        oversampler->processSamplesUp (block);
        oversampler->processSamplesDown (block);
        benchmark::DoNotOptimize (source.work.getReadPointer (0));
    }
    reportRealtime (state);
}

void ourOversamplerAlone (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    NoiseSource source;
    quorvel::HalfBandOversampler oversampler;
    oversampler.prepare (numChannels, chunk);

    for (auto _ : state)
    {
        auto& work = source.next();
        oversampler.processSamplesUp (work.getArrayOfReadPointers(), chunk);
        oversampler.processSamplesDown (work.getArrayOfWritePointers(), chunk);
        benchmark::DoNotOptimize (work.getReadPointer (0));
    }
    reportRealtime (state);
}

void truePeakLimiter (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    NoiseSource source;
    quorvel::TruePeakLimiter limiter;
    limiter.prepare (sampleRate, numChannels);

    for (auto _ : state)
    {
        auto& work = source.next();
        work.applyGain (4.0f);
        limiter.process (work, chunk, -1.0f);
        benchmark::DoNotOptimize (work.getReadPointer (0));
    }
    reportRealtime (state);
}
} // namespace

BENCHMARK (wholeChain)->Name ("MasteringChain/update and process");
BENCHMARK (toneAndDynamics)->Name ("MasteringChain/processToneAndDynamics");
BENCHMARK (limiterWithOurOversampler)->Name ("OversampledLookaheadLimiter, against the framework's oversampler");
BENCHMARK (oversamplerAlone)->Name ("Oversampler (reference, no limiter)");
BENCHMARK (ourOversamplerAlone)->Name ("HalfBandOversampler (no limiter)");
BENCHMARK (truePeakLimiter)->Name ("TruePeakLimiter");
