// The app's playback path: PlaybackEngine::render on the audio thread (the processor, the original
// delayed beside it, the level-matched switch and the queue of the heard meter, which measures on
// a thread of its own) against the processor's processBlock alone on the same stereo noise at
// 48 kHz, in turns of 512-sample blocks, in this thread's time: "ratio" is the playback path's
// realtime factor over the bare processor's (1 would be no cost of its own on the audio thread).

#include "app/PlaybackEngine.h"

#include <benchmark/benchmark.h>

#include "TurnTiming.h"

#include <memory>
#include <random>

namespace
{
void AppPlayback_render (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    auto noise = std::make_shared<juce::AudioBuffer<float>> (2, (int) rate * 10);
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> dist (-0.3f, 0.3f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < noise->getNumSamples(); ++i)
            noise->setSample (ch, i, dist (rng));

    quorvel::QuorvelProcessor played, bare;
    quorvel::app::PlaybackEngine playback (played);
    playback.load (noise, rate);
    playback.setLoop (0, noise->getNumSamples());
    playback.play();
    bare.prepareToPlay (rate, block);

    juce::AudioBuffer<float> out (2, block), alone (2, block);
    juce::MidiBuffer midi;
    int position = 0;
    const auto medians = quorvel::bench::timeInTurns (
        state, 16, [&] { playback.render (out.getArrayOfWritePointers(), 2, block); },
        [&]
        {
            for (int ch = 0; ch < 2; ++ch)
                alone.copyFrom (ch, 0, *noise, ch, position, block);
            position = (position + block) % (noise->getNumSamples() - block);
            bare.processBlock (alone, midi);
        });
    quorvel::bench::reportRealtime (state, medians, block / rate, "processor");
}
} // namespace

BENCHMARK (AppPlayback_render)->Unit (benchmark::kMillisecond)->Iterations (200);
