// The whole audio block path as a host drives it: 48 kHz stereo noise in 512-sample blocks
// through processBlock (settings snapshot, chain, loudness meters and publication), with a
// window open so the scope frames flow too.

#include "shell/QuorvelProcessor.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
void BM_ProcessBlock48kStereo512 (benchmark::State& state)
{
    auto processor = std::make_unique<quorvel::QuorvelProcessor>();
    processor->prepareToPlay (48000.0, 512);
    processor->editorActive.store (true);

    constexpr int blocks = 94; // about one second
    juce::AudioBuffer<float> noise (2, 512 * blocks);
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (ch, i, dist (rng));

    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    int index = 0;
    int frames = 0;

    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, noise, ch, (index % blocks) * 512, 512);
        processor->processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        ++index;

        // Keep the scope FIFO from filling, as the window's timer would.
        if (processor->scopeFifo.getNumReady() > 16384)
        {
            int s1, n1, s2, n2;
            processor->scopeFifo.prepareToRead (processor->scopeFifo.getNumReady(), s1, n1, s2, n2);
            processor->scopeFifo.finishedRead (n1 + n2);
        }
        frames += 512;
    }

    state.counters["realtime"] = benchmark::Counter (frames / 48000.0, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (BM_ProcessBlock48kStereo512);
