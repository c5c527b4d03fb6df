// Building a master from a 20-second stereo capture at 48 kHz: the whole analysis thread's work
// (level pass, spectrum, proposal and calibration render).

#include "analysis/MasterProposalBuilder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace
{
juce::AudioBuffer<float> makeCapture()
{
    constexpr double rate = 48000.0;
    const int samples = 960000;
    juce::AudioBuffer<float> capture (2, samples);
    std::mt19937 rng (5);
    std::normal_distribution<float> noise (0.0f, 0.05f);
    for (int i = 0; i < samples; ++i)
    {
        const double t = i / rate;
        const auto beat = static_cast<float> (0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * t)
                                              * std::exp (-8.0 * std::fmod (t, 0.5)));
        for (int ch = 0; ch < 2; ++ch)
            capture.setSample (ch, i, beat + noise (rng));
    }
    return capture;
}

void BM_BuildMaster20sStereo48k (benchmark::State& state)
{
    const auto capture = makeCapture();
    const quorvel::SettingsSnapshot request;

    for (auto _ : state)
    {
        auto result = quorvel::MasterProposalBuilder::build (capture, capture.getNumSamples(), 48000.0, 2, request, [] { return false; });
        benchmark::DoNotOptimize (result);

        // A capture judged too quiet ends after the level pass: that is not the build being timed.
        if (result.outcome != quorvel::MasterProposalBuilder::Outcome::proposal)
        {
            state.SkipWithError ("the capture did not give a proposal (not enough music, or the build failed)");
            break;
        }
    }

    // How many times faster than the 20 seconds of audio it analyses.
    state.counters["realtime_factor"] = benchmark::Counter (20.0 * static_cast<double> (state.iterations()), benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (BM_BuildMaster20sStereo48k)->Unit (benchmark::kMillisecond)->UseRealTime();
