// The whole audio block path as a host drives it: stereo noise in 512-sample blocks through
// processBlock (settings snapshot, chain, loudness meters and publication), and the engine alone
// without a processor. Each is timed in turns with the framework's 4x oversampler alone (up and
// down, nothing in between) on the same signal: "ratio" is the block path's realtime factor over
// the oversampler's.

#include "dsp/MasteringEngine.h"
#include "shell/QuorvelProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include "TurnTiming.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr int blockSize = 512;
constexpr int blocksPerTurn = 16;

juce::AudioBuffer<float> makeNoise (int blocks)
{
    juce::AudioBuffer<float> noise (2, blockSize * blocks);
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (ch, i, dist (rng));
    return noise;
}

/** The block path against the framework's oversampler alone on the same signal, in turns. */
void timeAgainstTheOversampler (benchmark::State& state, double rate, const std::function<void (juce::AudioBuffer<float>&)>& processOne)
{
    juce::ScopedNoDenormals noDenormals;
    const auto noise = makeNoise (94);
    juce::AudioBuffer<float> block (2, blockSize);
    int index = 0;

    juce::dsp::Oversampling<float> reference (2, 2, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true);
    reference.initProcessing (blockSize);

    const auto load = [&]
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, noise, ch, (index % 94) * blockSize, blockSize);
        ++index;
    };

    const auto medians = quorvel::bench::timeInTurns (
        state, blocksPerTurn,
        [&]
        {
            load();
            processOne (block);
        },
        [&]
        {
            load();
            juce::dsp::AudioBlock<float> audio (block);
            reference.processSamplesUp (audio);
            reference.processSamplesDown (audio);
        });
    quorvel::bench::reportRealtime (state, medians, blockSize / rate, "oversampler_realtime");
    benchmark::DoNotOptimize (block.getReadPointer (0));
}

void processorBlocks (benchmark::State& state)
{
    const double rate = static_cast<double> (state.range (0));
    auto processor = std::make_unique<quorvel::QuorvelProcessor>();
    processor->prepareToPlay (rate, blockSize);
    juce::MidiBuffer midi;
    timeAgainstTheOversampler (state, rate, [&] (juce::AudioBuffer<float>& block) { processor->processBlock (block, midi); });
}

void engineBlocks (benchmark::State& state)
{
    const double rate = static_cast<double> (state.range (0));
    auto engine = std::make_unique<quorvel::MasteringEngine>();
    const quorvel::SettingsSnapshot settings;
    engine->prepare (rate, blockSize, 2, settings);
    timeAgainstTheOversampler (state, rate, [&] (juce::AudioBuffer<float>& block) { engine->processBlock (block, settings); });
}

// An analysed master: the engine also measures the pass for MATCH (the pass meter and the model
// of the limiters at a ladder of gains).
void engineBlocksMeasuringThePass (benchmark::State& state)
{
    const double rate = static_cast<double> (state.range (0));
    auto engine = std::make_unique<quorvel::MasteringEngine>();
    const quorvel::SettingsSnapshot settings;
    engine->prepare (rate, blockSize, 2, settings);
    engine->setPassesMeasured (true);
    timeAgainstTheOversampler (state, rate, [&] (juce::AudioBuffer<float>& block) { engine->processBlock (block, settings); });
}

// An analysed master while a host automates the input trim: the settings move every block for
// twelve blocks, then rest for four (where the measurement starts again), in turns with the same
// engine's plain blocks at rest. Each block is timed on its own: "ratio" compares the medians,
// "worst_ratio" the slowest blocks (the one where the automation comes to rest among them).
void engineBlocksUnderAutomation (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    const double rate = 48000.0;
    const auto noise = makeNoise (94);
    juce::AudioBuffer<float> block (2, blockSize);
    int index = 0;
    const auto load = [&]
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, noise, ch, (index % 94) * blockSize, blockSize);
        ++index;
    };

    quorvel::SettingsSnapshot resting, moving;
    auto automated = std::make_unique<quorvel::MasteringEngine>(), plain = std::make_unique<quorvel::MasteringEngine>();
    for (auto* e : { automated.get(), plain.get() })
    {
        e->prepare (rate, blockSize, 2, resting);
        e->setPassesMeasured (true);
    }

    std::vector<double> automatedBlocks, plainBlocks;
    int step = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < blocksPerTurn; ++i, ++step)
        {
            moving.input = (step % 16) < 12 ? 0.01f * (float) (step % 200) : moving.input;
            load();
            const auto start = quorvel::bench::threadSeconds();
            automated->processBlock (block, moving);
            automatedBlocks.push_back (quorvel::bench::threadSeconds() - start);
        }
        for (int i = 0; i < blocksPerTurn; ++i)
        {
            load();
            const auto start = quorvel::bench::threadSeconds();
            plain->processBlock (block, resting);
            plainBlocks.push_back (quorvel::bench::threadSeconds() - start);
        }
    }
    const auto worst = [] (std::vector<double> v)
    {
        std::sort (v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() - 1 - v.size() / 1000];
    };
    const double seconds = blockSize / rate;
    state.counters["realtime"] = seconds / quorvel::bench::median (automatedBlocks);
    state.counters["plain_realtime"] = seconds / quorvel::bench::median (plainBlocks);
    state.counters["ratio"] = quorvel::bench::median (plainBlocks) / quorvel::bench::median (automatedBlocks);
    state.counters["worst_block_us"] = 1.0e6 * worst (automatedBlocks);
    state.counters["plain_worst_block_us"] = 1.0e6 * worst (plainBlocks);
    state.counters["worst_ratio"] = worst (plainBlocks) / worst (automatedBlocks);
    benchmark::DoNotOptimize (block.getReadPointer (0));
}

// With a window open the scope frames flow too; the window's timer drains the FIFO.
void processorBlocksWithWindow (benchmark::State& state)
{
    auto processor = std::make_unique<quorvel::QuorvelProcessor>();
    processor->prepareToPlay (48000.0, blockSize);
    auto& scope = processor->getScope();
    scope.setWatched (true);
    juce::MidiBuffer midi;
    timeAgainstTheOversampler (state, 48000.0,
                               [&] (juce::AudioBuffer<float>& block)
                               {
                                   processor->processBlock (block, midi);
                                   if (scope.getNumReady() > 16384)
                                       scope.drain ([] (const quorvel::ScopeFrames::Frame*, int) {});
                               });
}
} // namespace

BENCHMARK (processorBlocks)->Name ("QuorvelProcessor::processBlock")->Arg (48000)->Arg (96000);
BENCHMARK (engineBlocks)->Name ("MasteringEngine::processBlock")->Arg (48000)->Arg (96000);
BENCHMARK (engineBlocksMeasuringThePass)->Name ("MasteringEngine::processBlock, measuring the pass")->Arg (48000);
BENCHMARK (engineBlocksUnderAutomation)->Name ("MasteringEngine::processBlock, measuring under automation");
BENCHMARK (processorBlocksWithWindow)->Name ("QuorvelProcessor::processBlock, window open")->Arg (48000);
